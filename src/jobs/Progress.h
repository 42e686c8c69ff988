#pragma once
// The progress of a job as a person reads it: which region, the how-manyth of the job's
// transfers, its percent (bytes a resumed dump kept count as done), the rate, the time left, the
// line's speed and the whole job's percent. Every front end feeds it the link's calls in the order
// they come (a region starts, its transfer begins, steps, ends) and shows what it returns; the
// clock is handed in, so tests drive it with a fake one.
//
//   JobProgress progress;
//   progress.Start(plan.Steps());            // before the job is handed to the link
//   OnRegionStart   -> progress.RegionStart(region, flash)
//   OnProgressBegin -> progress.Begin(total) OnProgressStep -> progress.Step(done)
//   OnProgressEnd   -> if (auto s = progress.End(stopAsked, lineLost, style); !s.empty()) show s
//   OnLineSpeed     -> progress.SetLineSpeed(bitsPerSecond)
//   job's end       -> FoldJob(...).summary, unless progress.SummaryShown()
//
// Outside a job (the loader's upload) the calls change nothing but the line's speed, which the
// next job shows.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "JobPlan.h"

namespace quorlan {

// A millisecond clock; the default is the steady clock.
using MillisecondClock = std::function<std::int64_t()>;
std::int64_t SteadyMilliseconds();

// Who shows a summary: the window names its DUMP button, the command line its dump command.
enum class SummaryStyle { Window, CommandLine };

struct ProgressStatus {
    bool active = false;  // a transfer of the job runs
    StepKind kind = StepKind::Dump;
    bool verify = false;  // the read-back of a flashed region
    int region = -1;
    std::string name;  // "Image", "Backup of Data", "Read-back of Data"
    int index = 0;     // n of m, from 1
    int count = 0;
    std::uint64_t done = 0;  // of this transfer, resumed bytes included
    std::uint64_t total = 0;
    int percent = 0;
    double bytesPerSecond = 0;      // 0 until a second of it has passed
    std::int64_t secondsLeft = -1;  // -1 until the rate is known
    std::uint32_t lineSpeed = 0;    // bit/s the line runs at; 0 when not known
    int jobPercent = 0;
    // "Image, 2 of 3 — 34% — 43.5 KiB/s — 1:06 left — 460800 bit/s — job 56%"
    std::string text;
};

class JobProgress {
public:
    explicit JobProgress(MillisecondClock clock = SteadyMilliseconds);

    // A job with these steps is about to run.
    void Start(const std::vector<PlanStep>& steps);
    // The job has ended (its result came, or the connection ended).
    void Finish();
    bool Running() const { return running_; }

    // The speed the line runs at now (OnLineSpeed), 0 when not known: the status names it. It
    // belongs to the connection, not to a job, so Start and Finish keep it.
    void SetLineSpeed(std::uint32_t bitsPerSecond) { lineSpeed_ = bitsPerSecond; }

    void RegionStart(int region, bool flash);
    void Begin(std::uint32_t total);
    void Step(std::uint32_t done);
    // A transfer ended. When it stopped short because the user asked to stop or the line hung up
    // (nothing more of the job will run), returns the job's summary to show at once; else "".
    std::string End(bool stopAsked, bool lineLost, SummaryStyle style);
    bool SummaryShown() const { return summaryShown_; }

    ProgressStatus Status() const;
    // What a Disconnect or a close asks during the job: what runs, how far, what stays.
    std::string StopQuestion() const;
    // Milliseconds since Start.
    std::int64_t ElapsedMs() const;

private:
    struct Pass {
        StepKind kind = StepKind::Dump;
        bool verify = false;
        int region = 0;
        std::string file;
        std::uint64_t total = 0;
    };
    std::string PassName(const Pass& pass) const;

    MillisecondClock clock_;
    bool running_ = false;
    bool summaryShown_ = false;
    std::vector<Pass> passes_;
    std::uint64_t jobTotal_ = 0;
    std::uint64_t finished_ = 0;  // bytes of transfers that have ended
    int current_ = -1;            // the pass that runs or ran last
    bool inTransfer_ = false;
    std::uint64_t resumed_ = 0;  // of the current pass
    std::uint64_t done_ = 0;     // of the current pass, without the resumed bytes
    std::int64_t startedMs_ = 0;
    std::int64_t beganMs_ = 0;
    std::uint32_t lineSpeed_ = 0;
};

}  // namespace quorlan
