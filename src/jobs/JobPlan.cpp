#include "JobPlan.h"

#include "Words.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/ChecksumFile.h"
#include "link/DumpFile.h"
#include "link/LinkCodec.h"
#include "link/LinkTypes.h"
#include "system/Files.h"

namespace quorlan {
namespace {

bool Selected(const JobRequest& r, int region) {
    return (r.regionMask & RegionTable[static_cast<std::size_t>(region)].maskBit) != 0;
}

std::string Text(int id) {
    return LoadText(id, TEXT_CAPACITY_LONG);
}

Job JobOf(const JobRequest& r) {
    Job job{r.kind, r.regionMask, r.files};
    job.verify = r.kind == JobKind::Flash && r.verify;
    return job;
}

// A folder the backups can go into: it exists, is a folder, and this user may write into it.
bool UsableFolder(const std::string& folder) {
    FileInfo st;
    return PathInfo(folder, true, st) == 0 && st.kind == FileKind::Folder && WriteAllowed(folder);
}

JobProblem BackupProblem(JobProblemKind kind, const std::string& folder) {
    JobProblem p;
    p.kind = kind;
    p.path = folder;
    return p;
}

void Ask(JobPlan& plan, JobQuestion q) {
    q.answer = q.unattended;
    plan.questions.push_back(std::move(q));
}

// The flash's questions: an Image file past its region, and files changed since their checksum.
void FlashQuestions(JobPlan& plan, const std::vector<JobProblem>& found) {
    for (const JobProblem& p : found) {
        if (p.kind != JobProblemKind::ImageOverrun)
            continue;
        JobQuestion q;
        q.kind = QuestionKind::ImageOverrun;
        q.region = p.region;
        q.statement = DescribeProblem(p);
        q.question = q.statement + "\n\n" + Text(TEXT_ASK_OVERRUN);
        q.bytes = p.bytes;
        // Overwriting another region is never done without a yes.
        q.unattended = plan.request.unattended.overrun;
        q.defaultButton = false;
        Ask(plan, std::move(q));
    }
    const JobRequest& r = plan.request;
    for (int i = 0; i < 3; ++i) {
        const std::string& file = r.files[static_cast<std::size_t>(i)];
        if (!Selected(r, i) || file.empty())
            continue;
        const SumCheck sum = CheckSha256File(file);
        if (sum.state != SumState::Mismatch && sum.state != SumState::Unreadable)
            continue;
        JobQuestion q;
        q.kind = QuestionKind::ChangedFile;
        q.region = i;
        q.statement = DescribeSumCheck(sum, file);
        q.question = q.statement + "\n\n" + Text(TEXT_ASK_SUM);
        q.sumFile = sum.sumFile;
        q.expectedSum = sum.expected;
        q.actualSum = sum.actual;
        // A file edited on purpose is flashed where nobody can be asked, with a warning; a
        // dialog makes the user say so.
        q.unattended = true;
        q.defaultButton = false;
        Ask(plan, std::move(q));
    }
}

// A file a dump would replace: the target as named, links followed; 0 size and time when there
// is none.
bool ExistingTarget(const std::string& file, std::uint64_t& size, std::time_t& modified) {
    FileInfo info;
    if (PathInfo(file, true, info) != 0 || info.kind != FileKind::Regular)
        return false;
    size = info.size;
    modified = static_cast<std::time_t>(info.modified);
    return true;
}

// The dump's questions: each target that already holds a file (never replaced without a yes),
// and each region whose earlier dump was cut short and can be continued.
void DumpQuestions(JobPlan& plan) {
    const JobRequest& r = plan.request;
    for (int i = 0; i < 3; ++i) {
        const std::string& file = r.files[static_cast<std::size_t>(i)];
        const Region& region = RegionTable[static_cast<std::size_t>(i)];
        if (!Selected(r, i) || file.empty())
            continue;
        std::uint64_t size = 0;
        std::time_t modified = 0;
        if (ExistingTarget(file, size, modified)) {
            JobQuestion q;
            q.kind = QuestionKind::Overwrite;
            q.region = i;
            q.bytes = size;
            q.modified = modified;
            q.question = FormatText(LoadText(TEXT_ASK_OVERWRITE, TEXT_CAPACITY_LONG),
                                    {file, SizeWords(size), DateWords(modified)});
            q.statement = FormatText(LoadText(TEXT_OVERWRITE_REFUSED, TEXT_CAPACITY_LONG),
                                     {file, SizeWords(size), DateWords(modified)});
            // The second phone of the day must not replace the first one's dump unasked.
            q.unattended = r.unattended.overwrite;
            q.defaultButton = false;
            Ask(plan, std::move(q));
        }
        const ResumeProbe probe =
            ProbeResume(file, PartRegion{i, region.address, region.dumpSize, r.blockSize});
        if (!probe.Resumable())
            continue;  // the dump starts the region over, as it always has
        // A region whose stored part cannot be trusted (Data: the phone's own software writes it)
        // is never offered: it starts over. A front end that would have continued it says why.
        if (!RegionResumable(i)) {
            if (r.unattended.resume)
                plan.notResumable.push_back(i);
            continue;
        }
        JobQuestion q;
        q.kind = QuestionKind::Resume;
        q.region = i;
        q.part = probe.part;
        q.stored = probe.record.stored;
        q.total = region.dumpSize;
        q.question = FormatText(Text(TEXT_ASK_RESUME),
                                {LoadText(region.nameTextId), probe.part,
                                 static_cast<unsigned long>(probe.record.stored), region.dumpSize});
        q.statement = q.question;
        // What arrived is kept unless the user says otherwise: Enter continues.
        q.unattended = r.unattended.resume;
        q.defaultButton = true;
        Ask(plan, std::move(q));
    }
}

bool AnswerOf(const JobPlan& plan, QuestionKind kind, int region, bool otherwise) {
    for (const JobQuestion& q : plan.questions) {
        if (q.kind == kind && q.region == region)
            return q.answer;
    }
    return otherwise;
}

bool OverrunAllowed(const JobPlan& plan) {
    for (const JobQuestion& q : plan.questions) {
        if (q.kind == QuestionKind::ImageOverrun && q.answer)
            return true;
    }
    return false;
}

}  // namespace

JobPlan PlanJob(const JobRequest& request) {
    JobPlan plan;
    plan.request = request;
    if (plan.request.now == 0)
        plan.request.now = std::time(nullptr);
    const JobRequest& r = plan.request;

    std::vector<JobProblem> found;
    if (!r.loaderName.empty()) {
        found = r.loaderFd >= 0 ? CheckLoaderFile(r.loaderFd, r.loaderName)
                                : CheckLoaderFile(r.loaderName);
    }
    for (JobProblem& p : CheckJobFiles(JobOf(r)))
        found.push_back(std::move(p));
    if (r.kind == JobKind::Flash && r.backup) {
        if (r.backupFolder.empty()) {
            found.push_back(BackupProblem(JobProblemKind::BackupNoFolder, r.backupFolder));
        } else if (!UsableFolder(r.backupFolder)) {
            found.push_back(BackupProblem(JobProblemKind::BackupFolderUnusable, r.backupFolder));
        } else {
            // The backup's own files, with the Data region in case an overrun is allowed.
            for (JobProblem& p : CheckJobFiles(BackupJob(JobOf(r), true, r.backupFolder, r.now)))
                found.push_back(std::move(p));
        }
    }
    for (const JobProblem& p : found) {
        if (p.Blocking())
            plan.problems.push_back(p);
    }
    if (plan.Refused())
        return plan;
    if (r.kind == JobKind::Flash)
        FlashQuestions(plan, found);
    else
        DumpQuestions(plan);
    return plan;
}

bool JobPlan::Declined() const {
    for (const JobQuestion& q : questions) {
        if (!q.answer && q.kind != QuestionKind::Resume)
            return true;
    }
    return false;
}

Job JobPlan::LinkJob() const {
    Job job = JobOf(request);
    if (request.kind == JobKind::Dump) {
        // Where nothing could be offered, a front end that continues whatever can be continued
        // still asks the link to: it says why it starts the region over.
        for (int i = 0; i < 3; ++i) {
            job.resume[static_cast<std::size_t>(i)] =
                RegionResumable(i) &&
                AnswerOf(*this, QuestionKind::Resume, i, request.unattended.resume);
        }
        return job;
    }
    if (request.backup) {
        const Job backup = BackupJob(job, OverrunAllowed(*this), request.backupFolder, request.now);
        job.backupMask = backup.regionMask;
        job.backupFiles = backup.files;
        job.backupSizes = backup.backupSizes;
        job.backupFolder = request.backupFolder;
    }
    return job;
}

std::vector<PlanStep> JobPlan::Steps() const {
    std::vector<PlanStep> steps;
    const Job job = LinkJob();
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[static_cast<std::size_t>(i)];
        const std::uint32_t size = job.backupSizes[static_cast<std::size_t>(i)];
        if ((job.backupMask & r.maskBit) != 0)
            steps.push_back({StepKind::Backup, i, job.backupFiles[static_cast<std::size_t>(i)],
                             size != 0 ? size : r.dumpSize, 0, false});
    }
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[static_cast<std::size_t>(i)];
        if ((job.regionMask & r.maskBit) == 0)
            continue;
        PlanStep step;
        step.region = i;
        step.file = job.files[static_cast<std::size_t>(i)];
        if (job.kind == JobKind::Flash) {
            step.kind = StepKind::Flash;
            FileInfo st;
            step.total =
                PathInfo(step.file, true, st) == 0 ? static_cast<std::uint32_t>(st.size) : 0;
            step.verify = job.verify;
        } else {
            step.kind = StepKind::Dump;
            step.total = r.dumpSize;
            if (job.resume[static_cast<std::size_t>(i)]) {
                for (const JobQuestion& q : questions) {
                    if (q.kind == QuestionKind::Resume && q.region == i)
                        step.resumeFrom = q.stored;
                }
            }
        }
        steps.push_back(step);
    }
    return steps;
}

JobQuestion* JobPlan::Find(QuestionKind kind, int region) {
    for (JobQuestion& q : questions) {
        if (q.kind == kind && q.region == region)
            return &q;
    }
    return nullptr;
}

std::vector<JobProblem> PlanConnection(const std::string& loaderPath) {
    return CheckLoaderFile(loaderPath);
}

}  // namespace quorlan
