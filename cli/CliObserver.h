#pragma once
// quorlan-cli's side of the link: prints what the link reports (through the Console) and keeps
// the events the main thread waits for. The link calls it from its worker thread; the main thread
// and the signal watcher read and wait under one lock, with a condition variable.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "Console.h"
#include "jobs/Progress.h"
#include "link/LinkObserver.h"

namespace quorlan::cli {

// What has happened so far; the main thread's wait conditions look at it.
struct LinkEvents {
    int connected = 0;  // OnConnected calls
    int jobsEnded = 0;  // OnJobResult calls
    int jobResult = 0;  // the code of the last one
    int busy = 0;       // OnBusy calls
    std::optional<int> bootResult;
    bool bootRomAnswered = false;   // the phone's boot ROM answered: the boot runs on its own
    int regionInProgress = -1;      // the region being transferred (0..2), -1 between regions
    bool flashing = false;          // ... and whether it is being written
    std::vector<StepReport> steps;  // every step reported so far, in order
    bool workerEnded = false;
    bool lineLost = false;  // the line hung up
    int interrupts = 0;     // SIGINT / SIGTERM received
};

class CliObserver final : public LinkObserver {
public:
    CliObserver(Console& console, bool quiet);

    void OnLog(const char* text, Colour colour) override;
    void OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                         std::uint32_t unit, Colour colour) override;
    void OnProgressStep(std::uint32_t done, std::uint32_t unit) override;
    void OnProgressEnd(const char* endText, Colour colour) override;
    void OnConnected() override;
    void OnBusy() override;
    void OnWorkerEnded() override;
    void OnShowWarning(int stringId) override;
    void OnBootRomAnswered() override;
    // Hints go to standard error, beside quorlan-cli's own messages.
    void OnHint(const char* text) override;
    void OnRegionStart(int region, bool flash) override;
    void OnStepResult(const StepReport& step) override;
    void OnBootResult(int errorCode) override;
    void OnJobResult(int errorCode) override;
    void OnLineLost() override;
    // The progress line names the speed; a running transfer reports its next step at once.
    void OnLineSpeed(std::uint32_t bitsPerSecond) override;

    // The job about to be submitted: its progress names the region in the bar, and a transfer
    // that a stop or a pulled cable cuts short prints the job's summary right after it.
    void StartJob(const std::vector<PlanStep>& steps);
    // The job is over. Returns whether its summary was printed already, and how long it ran.
    bool FinishJob(std::int64_t& seconds);

    // From the signal watcher.
    void Interrupt();
    // Shows a warning text unless quiet (warning 4 comes from the CLI itself, 6 from the link).
    void ShowWarning(int stringId);

    LinkEvents Snapshot() const;
    // Waits until `done` holds (checked under the lock) or the deadline passes; returns whether
    // it holds. No deadline: waits as long as it takes.
    bool WaitUntil(const std::function<bool(const LinkEvents&)>& done,
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

private:
    // What the job says of the transfer that runs, for the console; called with progressMutex_.
    JobStatus StatusLocked() const;

    template <typename F>
    void Update(F&& change) {
        {
            std::lock_guard lock(mutex_);
            change(events_);
        }
        changed_.notify_all();
    }

    Console& console_;
    bool quiet_;
    std::mutex progressMutex_;  // the progress, between the worker and the main thread
    JobProgress progress_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    LinkEvents events_;
};

}  // namespace quorlan::cli
