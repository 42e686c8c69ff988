#pragma once
// What a window keeps of a connection's job from the answered plan to its summary: the job the
// link runs, its step reports, the progress in words, the wait for the phone, whether a stop was
// asked for or the line hung up, and the last summary. Both windows show it (the status line, the
// summary in the log, the stop question); how and when they draw is theirs.
//
// No Qt and no Windows headers; called on the window's thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/JobPlan.h"
#include "jobs/Progress.h"
#include "jobs/Waiting.h"
#include "link/JobTypes.h"

namespace quorlan::ui {

class WindowJob {
public:
    explicit WindowJob(MillisecondClock clock = SteadyMilliseconds);

    // ---- The connection
    // A connection starts: the wait for the phone's boot ROM, with no summary of before.
    void ConnectionStarted(const std::string& port, const std::string& device);
    void BootRomAnswered() { wait_.Stop(); }
    void LineLost() { lineLost_ = true; }
    // The connection's worker has ended: a job still running ends with it. The summary to log,
    // if any.
    std::string WorkerEnded();

    // ---- The job
    // The answered plan is handed to the link: the job to submit.
    const Job& Start(const JobPlan& plan);
    // The link did not take it.
    void NotTaken();
    bool Running() const { return running_; }
    void StepResult(const StepReport& step) { steps_.push_back(step); }
    // The link's result: the job's summary to log, once (empty when a cut transfer said it).
    std::string JobResult(int errorCode);
    void RegionStart(int region, bool flash) { progress_.RegionStart(region, flash); }
    void TransferBegin(std::uint32_t total) { progress_.Begin(total); }
    void TransferStep(std::uint32_t done) { progress_.Step(done); }
    // The speed the line runs at now: the progress names it.
    void LineSpeed(std::uint32_t bitsPerSecond) { progress_.SetLineSpeed(bitsPerSecond); }
    // A transfer's end: the summary to log right under it when a stop or a hung-up line cut it.
    std::string TransferEnd();

    // ---- Stopping
    // Whether a stop must be asked first: a job's transfers still run.
    bool StopNeedsQuestion(bool loaderReady) const { return running_ && !loaderReady; }
    std::string StopQuestion() const { return progress_.StopQuestion(); }
    // The user said Yes: the job's end says it was stopped.
    void StopConfirmed() { stopAsked_ = running_; }

    // ---- The status line
    // Its text now; none while a job runs but no transfer has said anything yet (what shows stays).
    std::optional<std::string> StatusText() const;
    // Whether the text changes by itself (a timer is to redraw it).
    bool Moving() const { return running_ || wait_.Active(); }

private:
    std::string End(int errorCode);

    MillisecondClock clock_;
    JobProgress progress_;
    PhoneWait wait_;
    Job job_;
    std::vector<StepReport> steps_;
    bool running_ = false;    // handed to the link, its result not yet come
    bool stopAsked_ = false;  // the user said Yes to stopping it
    bool lineLost_ = false;   // the connection's line hung up
    std::string summary_;     // the last job's, shown until the next job or connection
};

}  // namespace quorlan::ui
