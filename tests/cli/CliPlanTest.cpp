// The shared table of job requests through quorlan-cli against the phone simulator: the program
// shows exactly the problems and questions the job plan gives for the same request, answers the
// questions as its options say, and ends the job as the plan's steps go.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "PlanCases.h"
#include "app/Texts.h"

namespace quorlan::cli {
namespace {

namespace fs = std::filesystem;
using test::PlanCase;

class CliPlan : public CliAgainstSimulator, public ::testing::WithParamInterface<std::string> {
protected:
    int Frames(std::uint32_t opcode) {
        int n = 0;
        for (const sim::Event& e : sim_->Events())
            n += e.kind == sim::EventKind::Frame && e.opcode == opcode ? 1 : 0;
        return n;
    }
    bool Connected() {
        for (const sim::Event& e : sim_->Events()) {
            if (e.kind == sim::EventKind::Handshake || e.kind == sim::EventKind::Frame)
                return true;
        }
        return false;
    }
};

TEST_P(CliPlan, ShowsThePlanAndEndsAsItGoes) {
    SetCurrentTextModule(&EnglishTextModule());
    StartSim();
    const std::string phoneSystem = Bytes(sim_->ReadFlash(0x1000000, 3072));
    PlanCase c{};
    for (const PlanCase& each : test::PlanCases(phoneSystem)) {
        if (each.name == GetParam())
            c = each;
    }
    ASSERT_NE(c.name, nullptr);
    const fs::path dir = dir_.Path();
    c.setup(dir);
    const JobRequest request = test::RequestOf(c, dir);
    const JobPlan plan = PlanJob(request);
    const std::vector<std::uint8_t> dataBefore = sim_->ReadFlash(0x2500000, 0x300000);

    std::vector<std::string> args{"--speed", "460800", "--block", "8192",
                                  c.kind == JobKind::Dump ? "dump" : "flash"};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!request.files[i].empty()) {
            args.push_back(REGIONS[i].option);
            args.push_back(request.files[i]);
        }
    }
    if (request.verify)
        args.push_back("--verify");
    if (request.backup) {
        args.push_back("--backup");
        args.push_back(request.backupFolder);
    }
    const RunResult r = RunCli(Args(args), dir, 120s);

    if (plan.Refused()) {
        // Refused before the port is opened. A flash file that is not there and one file given
        // for two regions are already usage errors of the command line (status 2), which name
        // the file; everything else the plan refuses with its own words (status 1).
        EXPECT_FALSE(Connected());
        if (r.status == 2) {
            for (const JobProblem& p : plan.problems)
                EXPECT_NE(r.err.find(p.path), std::string::npos) << r.err;
            return;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        for (const JobProblem& p : plan.problems)
            EXPECT_NE(r.err.find(DescribeProblem(p)), std::string::npos) << r.err;
        return;
    }
    bool refused = false;
    for (const JobQuestion& q : plan.questions) {
        switch (q.kind) {
            case QuestionKind::ImageOverrun:  // refused without --allow-overrun
                EXPECT_NE(r.err.find(q.statement + " (refused without --allow-overrun)"),
                          std::string::npos)
                    << r.err;
                refused = true;
                break;
            case QuestionKind::ChangedFile:  // flashed, with a warning
                EXPECT_NE(r.err.find("warning: " + q.statement), std::string::npos) << r.err;
                break;
            case QuestionKind::Resume:  // continued by default; starting over names the part
                if (!q.answer) {
                    EXPECT_NE(r.err.find(q.part), std::string::npos) << r.err;
                }
                break;
            case QuestionKind::Overwrite:  // refused without --overwrite
                EXPECT_NE(r.err.find(q.statement), std::string::npos) << r.err;
                refused = refused || !q.answer;
                break;
        }
    }
    if (refused) {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_FALSE(Connected());
        return;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    JobPlan answered = plan;
    for (JobQuestion& q : answered.questions)
        q.answer = q.unattended;
    for (const PlanStep& s : answered.Steps()) {
        const RegionInfo& region = REGIONS[s.region];
        switch (s.kind) {
            case StepKind::Dump:
                EXPECT_TRUE(ReadText(s.file) == Bytes(sim_->ReadFlash(region.address, region.size)))
                    << s.file;
                break;
            case StepKind::Flash: {
                const std::string file = ReadText(s.file);
                EXPECT_TRUE(Bytes(sim_->ReadFlash(region.address,
                                                  static_cast<std::uint32_t>(file.size()))) == file)
                    << s.file;
                break;
            }
            case StepKind::Backup: {
                // Named by region and time in the folder, with what the phone held before.
                std::vector<fs::path> saved;
                for (const auto& e : fs::directory_iterator(request.backupFolder)) {
                    if (e.path().extension() == ".bin")
                        saved.push_back(e.path());
                }
                ASSERT_EQ(saved.size(), 1u);
                const std::string backup = ReadText(saved[0].string());
                ASSERT_FALSE(backup.empty());
                EXPECT_TRUE(backup == Bytes(dataBefore).substr(0, backup.size()));
                EXPECT_TRUE(fs::exists(saved[0].string() + ".sha256"));
                break;
            }
        }
    }
    if (request.verify) {
        EXPECT_EQ(Frames(sim::OP_READ), 2) << "the backup and the read-back";
    }
}

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const PlanCase& c : test::PlanCases())
        names.push_back(c.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Table, CliPlan, ::testing::ValuesIn(CaseNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quorlan::cli
