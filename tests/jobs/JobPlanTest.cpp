// The job plan: problems, questions and steps of each request of the shared table; what an answer
// changes in the job the link gets; and the fold of step reports into a job's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Files.h"
#include "PlanCases.h"
#include "TempDir.h"
#include "app/Texts.h"
#include "jobs/JobPlan.h"
#include "jobs/JobReport.h"

namespace quorlan {
namespace {

using test::PlanCase;
using test::TempDir;

class JobPlanTest : public ::testing::TestWithParam<PlanCase> {
protected:
    void SetUp() override { SetCurrentTextModule(&EnglishTextModule()); }
};

template <typename T, typename F>
auto Kinds(const std::vector<T>& items, F kindOf) {
    std::vector<decltype(kindOf(items.front()))> out;
    for (const T& item : items)
        out.push_back(kindOf(item));
    return out;
}

TEST_P(JobPlanTest, ProblemsQuestionsAndSteps) {
    const PlanCase& c = GetParam();
    TempDir dir;
    c.setup(dir.Path());
    JobPlan plan = PlanJob(test::RequestOf(c, dir.Path()));

    EXPECT_EQ(Kinds(plan.problems, [](const JobProblem& p) { return p.kind; }), c.problems);
    EXPECT_EQ(Kinds(plan.questions, [](const JobQuestion& q) { return q.kind; }), c.questions);
    EXPECT_EQ(plan.Refused(), !c.problems.empty());
    // Every problem and question names the file it is about.
    for (const JobProblem& p : plan.problems)
        EXPECT_NE(DescribeProblem(p).find(dir.Path().string()), std::string::npos);
    for (const JobQuestion& q : plan.questions) {
        EXPECT_NE(q.question.find(dir.Path().string()), std::string::npos) << q.question;
        EXPECT_NE(q.question.find(q.statement), std::string::npos) << q.question;
        // Enter keeps what arrived; anything that overwrites or flashes needs a Yes.
        EXPECT_EQ(q.defaultButton, q.kind == QuestionKind::Resume) << q.question;
    }
    if (plan.Refused())
        return;
    for (JobQuestion& q : plan.questions)
        q.answer = true;
    EXPECT_FALSE(plan.Declined());
    EXPECT_EQ(Kinds(plan.Steps(), [](const PlanStep& s) { return s.kind; }), c.steps);
}

INSTANTIATE_TEST_SUITE_P(Table, JobPlanTest, ::testing::ValuesIn(test::PlanCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class JobPlanAnswers : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentTextModule(&EnglishTextModule()); }
    PlanCase Case(const std::string& name) {
        for (const PlanCase& c : test::PlanCases()) {
            if (c.name == name)
                return c;
        }
        ADD_FAILURE() << name;
        return test::PlanCases().front();
    }
    TempDir dir_;
};

// Where nobody can be asked: an overrun is refused unless allowed, a changed file goes on with
// a warning, and the answers reach the link's job.
TEST_F(JobPlanAnswers, UnattendedAnswersAndWhatTheyChange) {
    {
        const PlanCase c = Case("image_overrun");
        c.setup(dir_.Path());
        JobRequest r = test::RequestOf(c, dir_.Path());
        JobPlan refused = PlanJob(r);
        ASSERT_EQ(refused.questions.size(), 1u);
        EXPECT_FALSE(refused.questions[0].answer);
        EXPECT_TRUE(refused.Declined());
        EXPECT_EQ(refused.questions[0].bytes, 4096u);
        r.unattended.overrun = true;
        EXPECT_FALSE(PlanJob(r).Declined());
        // With a backup, an allowed overrun saves the Data region too.
        std::filesystem::create_directory(dir_.Path() / "saved");
        r.backup = true;
        r.backupFolder = (dir_.Path() / "saved").string();
        EXPECT_EQ(PlanJob(r).LinkJob().backupMask, 2u | 4u);
        r.unattended.overrun = false;
        JobPlan plan = PlanJob(r);
        plan.questions[0].answer = true;
        EXPECT_EQ(plan.LinkJob().backupMask, 2u | 4u);
    }
    {
        const PlanCase c = Case("checksum_mismatch");
        c.setup(dir_.Path());
        const JobPlan plan = PlanJob(test::RequestOf(c, dir_.Path()));
        ASSERT_EQ(plan.questions.size(), 1u);
        EXPECT_TRUE(plan.questions[0].answer);
        EXPECT_EQ(plan.questions[0].expectedSum, std::string(64, '0'));
        EXPECT_EQ(plan.questions[0].actualSum.size(), 64u);
        EXPECT_FALSE(plan.Declined());
    }
    {
        const PlanCase c = Case("resume_offer");
        c.setup(dir_.Path());
        JobRequest r = test::RequestOf(c, dir_.Path());
        JobPlan plan = PlanJob(r);
        ASSERT_EQ(plan.questions.size(), 1u);
        EXPECT_EQ(plan.questions[0].stored, 3072u);
        // Continued unless the user says otherwise.
        EXPECT_TRUE(plan.LinkJob().resume[0]);
        plan.questions[0].answer = false;
        EXPECT_FALSE(plan.LinkJob().resume[0]);
        plan.questions[0].answer = true;
        ASSERT_EQ(plan.Steps().size(), 1u);
        EXPECT_EQ(plan.Steps()[0].resumeFrom, 3072u);
        // A front end that continues what it can also asks the link to for regions with nothing
        // to offer: the link then says why it starts over.
        r.regionMask = 3;
        r.files[1] = (dir_.Path() / "image.bin").string();
        r.unattended.resume = true;
        const Job job = PlanJob(r).LinkJob();
        EXPECT_TRUE(job.resume[0]);
        EXPECT_TRUE(job.resume[1]);
    }
}

TEST_F(JobPlanAnswers, BackupFolderProblems) {
    JobRequest r;
    r.kind = JobKind::Flash;
    r.regionMask = 4;
    r.files[2] = (dir_.Path() / "data.bin").string();
    test::WriteFile(r.files[2], test::RandomText(1000, 1));
    r.backup = true;
    EXPECT_EQ(PlanJob(r).problems.at(0).kind, JobProblemKind::BackupNoFolder);
    r.backupFolder = (dir_.Path() / "none").string();
    const JobPlan plan = PlanJob(r);
    ASSERT_EQ(plan.problems.size(), 1u);
    EXPECT_EQ(plan.problems[0].kind, JobProblemKind::BackupFolderUnusable);
    EXPECT_EQ(DescribeProblem(plan.problems[0]),
              "Back up first: " + r.backupFolder + " is not a folder this user can write.");
}

// The loader file joins the problems when the request names it.
TEST_F(JobPlanAnswers, LoaderFileChecked) {
    JobRequest r;
    r.loaderName = (dir_.Path() / "Quorlan.res").string();
    EXPECT_EQ(PlanJob(r).problems.at(0).kind, JobProblemKind::LoaderMissing);
    EXPECT_EQ(PlanConnection(r.loaderName).at(0).kind, JobProblemKind::LoaderMissing);
}

StepReport Step(StepKind kind, int region, LinkError code, bool started = true) {
    StepReport s;
    s.kind = kind;
    s.region = region;
    s.code = code;
    s.started = started;
    return s;
}

// The fold: what the command line prints last and how it exits, from the reports alone.
TEST(FoldJobTest, EndsOfDumpsAndFlashes) {
    Job dump{JobKind::Dump, 5, {"s.bin", "", "d.bin"}};
    {
        const JobEnd end = FoldJob(
            dump, {Step(StepKind::Dump, 0, ERR_NONE), Step(StepKind::Dump, 2, ERR_NONE)}, 0, false);
        EXPECT_TRUE(end.ok);
        EXPECT_EQ(end.exitStatus, EXIT_DONE);
        EXPECT_TRUE(end.regionLines.empty());
    }
    {
        StepReport cut = Step(StepKind::Dump, 2, ERR_STOPPED);
        cut.part = "d.bin.part";
        const JobEnd end =
            FoldJob(dump, {Step(StepKind::Dump, 0, ERR_NONE), cut}, ERR_STOPPED, true);
        EXPECT_EQ(end.exitStatus, EXIT_STOPPED);
        EXPECT_EQ(end.regionLines, std::vector<std::string>{
                                       "Data: not dumped; d.bin left as it was; what arrived is "
                                       "in d.bin.part"});
    }
    {
        // A region the link never reported counts as not done.
        const JobEnd end = FoldJob(dump, {Step(StepKind::Dump, 0, ERR_NONE)}, 0, false);
        EXPECT_FALSE(end.ok);
        EXPECT_EQ(end.failure, "not dumped: Data");
    }
    Job flash{JobKind::Flash, 3, {"s.bin", "i.bin", ""}};
    flash.verify = true;
    {
        StepReport written = Step(StepKind::Flash, 0, ERR_NONE);
        written.verify = VerifyResult::NotRun;
        const JobEnd end =
            FoldJob(flash, {written, Step(StepKind::Flash, 1, ERR_STOPPED, false)}, 0, true);
        EXPECT_EQ(end.regionLines, (std::vector<std::string>{"System: written, not verified",
                                                             "Image: not written"}));
        EXPECT_EQ(end.exitStatus, EXIT_STOPPED);
    }
    {
        const JobEnd end = FoldJob(
            flash, {Step(StepKind::Flash, 0, ERR_NONE), Step(StepKind::Flash, 1, ERR_VERIFY)},
            ERR_VERIFY, false);
        EXPECT_EQ(end.failure, "not flashed or not verified: Image");
    }
    flash.backupMask = 1;
    {
        const JobEnd end = FoldJob(flash,
                                   {Step(StepKind::Backup, 0, ERR_SENDER_ENDED),
                                    Step(StepKind::Flash, 0, ERR_SENDER_ENDED, false),
                                    Step(StepKind::Flash, 1, ERR_SENDER_ENDED, false)},
                                   ERR_SENDER_ENDED, false);
        EXPECT_EQ(end.failure, "the backup failed: nothing was flashed");
        EXPECT_TRUE(end.regionLines.empty());
        EXPECT_EQ(end.exitStatus, EXIT_FAILED);
    }
}

}  // namespace
}  // namespace quorlan
