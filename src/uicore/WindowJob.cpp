/*
 * Follows one connection's job for a window. ConnectionStarted starts the phone wait, Start starts
 * the progress and returns the job to submit, and StepResult collects step reports. JobResult or
 * WorkerEnded then folds them into one summary through End. StatusText shows the progress while a
 * job runs, the wait text while waiting, and otherwise the last summary.
 */
#include "WindowJob.h"

#include "jobs/JobReport.h"
#include "link/LinkError.h"

namespace quorlan::ui {

// clock_ is declared before progress_, so it copies the clock before progress_ takes it by move;
// reordering those members would leave clock_ with a moved-from clock.
WindowJob::WindowJob(MillisecondClock clock) : clock_(clock), progress_(std::move(clock)) {}

void WindowJob::ConnectionStarted(const std::string& port, const std::string& device) {
    lineLost_ = false;
    summary_.clear();
    wait_.Start(clock_(), port, device);
}

std::string WindowJob::WorkerEnded() {
    wait_.Stop();
    // The connection ended before the job said so.
    return running_ ? End(ERR_STOPPED) : std::string();
}

const Job& WindowJob::Start(const JobPlan& plan) {
    steps_.clear();
    job_ = plan.LinkJob();
    summary_.clear();
    stopAsked_ = false;
    progress_.Start(plan.Steps());
    running_ = true;
    return job_;
}

void WindowJob::NotTaken() {
    running_ = false;
    progress_.Finish();
}

std::string WindowJob::JobResult(int errorCode) {
    // Only a running job is folded, so a result that comes after WorkerEnded has ended the job
    // gives an empty string.
    std::string summary = running_ ? End(errorCode) : std::string();
    steps_.clear();
    return summary;
}

std::string WindowJob::End(int errorCode) {
    running_ = false;
    FoldOptions fold;
    fold.seconds = progress_.ElapsedMs() / 1000;
    fold.style = SummaryStyle::Window;
    const bool shown = progress_.SummaryShown();
    progress_.Finish();
    const JobEnd end = FoldJob(job_, steps_, errorCode, stopAsked_, fold);
    stopAsked_ = false;
    // One line a person cannot miss, after the job's own lines (a cut transfer has said it).
    if (shown)
        return {};
    summary_ = end.summary;
    return summary_;
}

std::string WindowJob::TransferEnd() {
    const std::string summary = progress_.End(stopAsked_, lineLost_, SummaryStyle::Window);
    if (!summary.empty())
        summary_ = summary;
    return summary;
}

std::optional<std::string> WindowJob::StatusText() const {
    if (running_) {
        ProgressStatus s = progress_.Status();
        if (s.active || !s.text.empty())
            return std::move(s.text);
        return std::nullopt;
    }
    if (wait_.Active())
        return wait_.StatusText(clock_());
    // With no job and no wait, this is the last summary; ConnectionStarted and Start clear it.
    return summary_;
}

}  // namespace quorlan::ui
