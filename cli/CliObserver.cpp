#include "CliObserver.h"

#include "app/Texts.h"
#include "jobs/JobReport.h"
#include "link/LinkError.h"

namespace quorlan::cli {

CliObserver::CliObserver(Console& console, bool quiet) : console_(console), quiet_(quiet) {}

void CliObserver::OnLog(const char* text, Colour colour) {
    console_.Log(text != nullptr ? text : "", colour);
    Update([](LinkEvents&) {});
}

void CliObserver::OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                                  std::uint32_t /*unit*/, Colour colour) {
    if (startText != nullptr) {
        console_.Log(startText, colour);
    }
    console_.ProgressBegin(caption != nullptr ? caption : "", total);
    Update([](LinkEvents&) {});
}

void CliObserver::OnProgressStep(std::uint32_t done, std::uint32_t /*unit*/) {
    // Nothing the main thread waits for depends on a step: it is not woken for one.
    console_.ProgressStep(done);
}

void CliObserver::OnProgressEnd(const char* endText, Colour colour) {
    console_.ProgressEnd();
    if (endText != nullptr) {
        console_.Log(endText, colour);
    }
    Update([](LinkEvents&) {});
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
    console_.SetProgressRegion(ShortRegionName(region));
    Update([&](LinkEvents& e) {
        e.regionInProgress = region;
        e.flashing = flash;
    });
}

void CliObserver::OnStepResult(const StepReport& step) {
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
        changed_.wait(lock, [&] { return done(events_); });
        return true;
    }
    return changed_.wait_until(lock, *deadline, [&] { return done(events_); });
}

}  // namespace quorlan::cli
