/*
 * Implements the command line's link observer: each callback from the link's worker thread prints
 * through the Console and then records what happened in events_ via Update. Update changes events_
 * under mutex_ and then wakes every waiter on changed_. Progress state is kept apart under
 * progressMutex_, so the worker's steps and the main thread's StartJob and FinishJob never need
 * the events lock, and StatusLocked may run only while progressMutex_ is held. The main thread
 * reads events with Snapshot or blocks in WaitUntil.
 */
#include "CliObserver.h"

#include "app/Texts.h"
#include "jobs/JobReport.h"
#include "link/LinkError.h"

namespace quorlan::cli {

CliObserver::CliObserver(Console& console, bool quiet) : console_(console), quiet_(quiet) {}

void CliObserver::OnLog(const char* text, Colour colour) {
    console_.Log(text != nullptr ? text : "", colour);
    // An empty change alters nothing and only wakes the waiters, so each waiting condition is
    // checked again after a log line.
    Update([](LinkEvents&) {});
}

void CliObserver::OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                                  std::uint32_t /*unit*/, Colour colour) {
    if (startText != nullptr) {
        console_.Log(startText, colour);
    }
    JobStatus status;
    {
        std::lock_guard lock(progressMutex_);
        progress_.Begin(total);
        status = StatusLocked();
    }
    // The status is built under progressMutex_ but handed to the console after that lock is
    // released, so the console is never called with it held.
    console_.ProgressBegin(caption != nullptr ? caption : "", total, std::move(status));
    Update([](LinkEvents&) {});
}

void CliObserver::OnProgressStep(std::uint32_t done, std::uint32_t /*unit*/) {
    // Nothing the main thread waits for depends on a step: it is not woken for one. The job's
    // line is formatted only for a step that shows it.
    {
        std::lock_guard lock(progressMutex_);
        progress_.Step(done);
    }
    // The lambda takes progressMutex_ again itself, because it runs inside the console after the
    // lock above has been released.
    console_.ProgressStep(done, [this] {
        std::lock_guard lock(progressMutex_);
        return StatusLocked();
    });
}

JobStatus CliObserver::StatusLocked() const {
    // With no job running, the console gets an empty, default-constructed status.
    if (!progress_.Running())
        return {};
    ProgressStatus s = progress_.Status();
    return {.text = std::move(s.text),
            .percent = s.percent,
            .done = s.done,
            .total = s.total,
            .bytesPerSecond = s.bytesPerSecond,
            .secondsLeft = s.secondsLeft,
            .lineSpeed = s.lineSpeed};
}

void CliObserver::OnProgressEnd(const char* endText, Colour colour) {
    console_.ProgressEnd();
    if (endText != nullptr) {
        console_.Log(endText, colour);
    }
    // Snapshot takes mutex_ and releases it before progressMutex_ is taken below, so the two locks
    // are never held together here.
    const LinkEvents e = Snapshot();
    std::string summary;
    {
        std::lock_guard lock(progressMutex_);
        summary = progress_.End(e.interrupts > 0, e.lineLost, SummaryStyle::CommandLine);
    }
    // A transfer a stop or a pulled cable cut short: what became of the job, right under its end.
    if (!summary.empty()) {
        console_.Log(summary, COLOUR_BLACK);
    }
    Update([](LinkEvents&) {});
}

void CliObserver::StartJob(const std::vector<PlanStep>& steps) {
    std::lock_guard lock(progressMutex_);
    progress_.Start(steps);
}

bool CliObserver::FinishJob(std::int64_t& seconds) {
    std::lock_guard lock(progressMutex_);
    // Whole seconds, truncated: 2999 ms gives 2. This is read before Finish, and it is 0 when no
    // job is running.
    seconds = progress_.Running() ? progress_.ElapsedMs() / 1000 : 0;
    progress_.Finish();
    return progress_.SummaryShown();
}

void CliObserver::OnLineLost() {
    Update([](LinkEvents& e) { e.lineLost = true; });
}

void CliObserver::OnLineSpeed(std::uint32_t bitsPerSecond) {
    {
        std::lock_guard lock(progressMutex_);
        progress_.SetLineSpeed(bitsPerSecond);
    }
    // A speed change only refreshes the console's status line; waiters are not woken.
    console_.StatusChanged();
}

void CliObserver::OnConnected() {
    Update([](LinkEvents& e) { ++e.connected; });
}

void CliObserver::OnJobResult(int errorCode) {
    Update([errorCode](LinkEvents& e) {
        ++e.jobsEnded;
        e.jobResult = errorCode;
    });
}

void CliObserver::OnBusy() {
    Update([](LinkEvents& e) { ++e.busy; });
}

void CliObserver::OnWorkerEnded() {
    Update([](LinkEvents& e) { e.workerEnded = true; });
}

void CliObserver::ShowWarning(int stringId) {
    if (!quiet_) {
        console_.Plain(LoadText(stringId, TEXT_CAPACITY));
    }
}

void CliObserver::OnShowWarning(int stringId) {
    // Nobody is there to press OK: the text is printed and the link goes on at once.
    ShowWarning(stringId);
    Update([](LinkEvents&) {});
}

void CliObserver::OnRegionStart(int region, bool flash) {
    {
        std::lock_guard lock(progressMutex_);
        progress_.RegionStart(region, flash);
    }
    console_.SetProgressRegion(ShortRegionName(region));
    // Update runs the change before it returns, so capturing region and flash by reference is
    // enough.
    Update([&](LinkEvents& e) {
        e.regionInProgress = region;
        e.flashing = flash;
    });
}

void CliObserver::OnStepResult(const StepReport& step) {
    // ERR_NONE prints "ok", ERR_STOPPED prints "stopped", and any other code prints "failed".
    console_.RegionEnd(ShortRegionName(step.region), step.code == ERR_NONE      ? "ok"
                                                     : step.code == ERR_STOPPED ? "stopped"
                                                                                : "failed");
    console_.SetProgressRegion("");
    Update([&](LinkEvents& e) {
        e.steps.push_back(step);
        e.regionInProgress = -1;
        e.flashing = false;
    });
}

void CliObserver::OnHint(const char* text) {
    console_.Error(text != nullptr ? text : "");
    Update([](LinkEvents&) {});
}

void CliObserver::OnBootRomAnswered() {
    Update([](LinkEvents& e) { e.bootRomAnswered = true; });
}

void CliObserver::OnBootResult(int errorCode) {
    Update([&](LinkEvents& e) { e.bootResult = errorCode; });
}

void CliObserver::Interrupt() {
    Update([](LinkEvents& e) { ++e.interrupts; });
}

LinkEvents CliObserver::Snapshot() const {
    std::lock_guard lock(mutex_);
    return events_;
}

bool CliObserver::WaitUntil(const std::function<bool(const LinkEvents&)>& done,
                            std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    if (!deadline) {
        // With no deadline, the wait returns only once done holds, so the result is always true.
        changed_.wait(lock, [&] { return done(events_); });
        return true;
    }
    // With a predicate, wait_until returns the predicate's last value, so false means the deadline
    // passed while done still did not hold.
    return changed_.wait_until(lock, *deadline, [&] { return done(events_); });
}

}  // namespace quorlan::cli
