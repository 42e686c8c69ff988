#pragma once
// The plan of a job, made before anything reaches the phone: what forbids it, what the user must
// answer first, and the steps it will take. Every front end (the command line, the window) makes
// its job through this one function and only shows what it returns: the problems, its questions
// with their answers, and then the job it hands to the link.
//
//   JobPlan plan = PlanJob(request);
//   if (plan.Refused())  -> show plan.problems; nothing starts
//   for (JobQuestion& q : plan.questions) q.answer = <ask, or keep the unattended answer>;
//   if (plan.Declined()) -> nothing starts (a No to an overrun or to a changed file)
//   link.Submit(plan.LinkJob());
//
// Nothing here opens the port or changes a file: the checks stat and read.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "link/JobCheck.h"
#include "link/JobTypes.h"

namespace quorlan {

// What the user asked for.
struct JobRequest {
    JobKind kind = JobKind::Dump;
    std::uint32_t regionMask = 0;      // bit 0 System, bit 1 Image, bit 2 Data
    std::array<std::string, 3> files;  // as the user named them, in region order
    bool verify = false;               // flash: read every flashed region back
    bool backup = false;               // flash: save what it overwrites into backupFolder first
    std::string backupFolder;
    // The block size of the connection the job runs on (after a size the loader refused, the
    // one it took); before a connection, the one that will be asked for.
    std::uint32_t blockSize = 1024;
    // The loader resource file, checked too when a name is given (before a connection): by its
    // open descriptor when one is given, else by its name.
    std::string loaderName;
    int loaderFd = -1;
    // When the backups are named; 0: the time of planning (PlanJob sets it).
    std::time_t now = 0;
    // The answers of a front end that cannot ask (the command line's options).
    struct Unattended {
        bool resume = true;      // continue every cut dump that can be continued
        bool overrun = false;    // let an Image file run into the Data region
        bool overwrite = false;  // let a dump replace a file its target already holds
    } unattended;
};

enum class QuestionKind {
    ImageOverrun,  // an Image file runs into the Data region: flash it all the same?
    ChangedFile,   // a flash file no longer matches its .sha256: flash it all the same?
    Resume,        // an earlier dump of the region was cut short: continue it?
    Overwrite,     // a dump's target already holds a file: replace it?
};

struct JobQuestion {
    QuestionKind kind = QuestionKind::Resume;
    int region = 0;
    // What was found, in one line of the current language (the overrun with its bytes, the file
    // with both sums, the kept part with its count).
    std::string statement;
    // The whole question as a dialog asks it: the statement, then what to decide.
    std::string question;
    bool defaultButton = false;  // what a dialog's Enter answers
    bool unattended = false;     // the answer where nobody can be asked
    bool answer = false;         // the answer given; starts as `unattended`
    // The facts behind it.
    std::uint64_t bytes = 0;   // overrun: bytes of the Data region overwritten; overwrite: the
                               // file's size
    std::time_t modified = 0;  // overwrite: when the file was last written
    std::string sumFile;       // changed file: its .sha256,
    std::string expectedSum;   // what that says,
    std::string actualSum;     // and what the file's bytes give
    std::string part;          // resume: the kept part,
    std::uint64_t stored = 0;  // the bytes it holds,
    std::uint64_t total = 0;   // of the region's
};

// One step the job will take, in order: the backups, then the flashes (each read back when asked
// for), or the dumps.
struct PlanStep {
    StepKind kind = StepKind::Dump;
    int region = 0;
    std::string file;
    std::uint32_t total = 0;       // the region's size (dump, backup), or the file's (flash)
    std::uint64_t resumeFrom = 0;  // a dump continuing a cut one: the bytes it holds
    bool verify = false;           // a flash read back afterwards
};

struct JobPlan {
    JobRequest request;
    std::vector<JobProblem> problems;    // each forbids the job
    std::vector<JobQuestion> questions;  // in the order to ask them
    // Selected regions that a front end asked to continue (unattended.resume) but that always
    // start over (RegionResumable): it says so.
    std::vector<int> notResumable;

    bool Refused() const { return !problems.empty(); }
    // An overrun, a changed file or a file to be replaced answered No: the job is not to run.
    bool Declined() const;
    // The job for the link, with the answers applied.
    Job LinkJob() const;
    // What the job will do, with the answers applied.
    std::vector<PlanStep> Steps() const;
    // The question of `kind` about `region`, or null.
    JobQuestion* Find(QuestionKind kind, int region);
};

JobPlan PlanJob(const JobRequest& request);

// What a front end asks before it opens a port: the loader resource file by its name.
std::vector<JobProblem> PlanConnection(const std::string& loaderPath);

}  // namespace quorlan
