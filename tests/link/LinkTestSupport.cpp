/*
 * Backs the link tests with a fake clock, a recording observer and a fault-injecting port.
 * FakeClock moves its tick only when SleepMs runs, optionally sleeping real time scaled per fake
 * millisecond. RecordingObserver turns every observer call into an Event appended under one mutex,
 * wakes WaitFor through a condition variable, then runs a test hook outside the lock; Lines and
 * Count work on copies of the list. FaultPort forwards to a real POSIX port unless the shared
 * FaultConfig names the step as failing, and tallies reads, fault bytes, waits and wakeups into
 * that config, which every port made by one factory shares.
 */
#include "LinkTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "posix/WakeEventFd.h"

namespace quorlan::test {

// ---------------------------------------------------------------- FakeClock

void FakeClock::SleepMs(std::uint32_t ms) {
    // A zero or negative rate skips real sleeping; at the default 100 us, a fake 2000 ms costs 0.2
    // s of real time.
    if (realPerMs_.count() > 0)
        std::this_thread::sleep_for(realPerMs_ * ms);
    // Both counters move here, while Advance and Set move only now_, so SleptMs counts just what
    // the link itself slept.
    now_ += ms;
    slept_ += ms;
}

// ---------------------------------------------------------------- RecordingObserver

void RecordingObserver::Add(Event e) {
    // The hook is copied under the lock so SetOnEvent can swap it from another thread, and called
    // after the lock is released so a hook that records more events or calls Events does not
    // relock the non-recursive mutex.
    std::function<void(const Event&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
        hook = onEvent_;
    }
    // Notified after unlocking; each waiter rechecks its predicate against the updated list.
    cv_.notify_all();
    if (hook)
        hook(e);
}

void RecordingObserver::SetOnEvent(std::function<void(const Event&)> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    onEvent_ = std::move(fn);
}

void RecordingObserver::OnLog(const char* text, Colour colour) {
    Event e{Event::Log, text, colour};
    Add(e);
}

void RecordingObserver::OnProgressBegin(const char* startText, const char* caption,
                                        std::uint32_t total, std::uint32_t unit, Colour colour) {
    // A null start text is stored as empty with hasText false, so Lines skips it, while a non-null
    // empty text still yields a line.
    Event e{Event::ProgressBegin, startText != nullptr ? startText : "", colour};
    e.hasText = startText != nullptr;
    e.caption = caption != nullptr ? caption : "";
    e.a = total;
    e.b = unit;
    Add(e);
}

void RecordingObserver::OnProgressStep(std::uint32_t done, std::uint32_t unit) {
    // Steps carry no text and never appear in Lines; done and unit go in a and b.
    Event e{Event::ProgressStep, "", 0};
    e.a = done;
    e.b = unit;
    Add(e);
}

void RecordingObserver::OnProgressEnd(const char* endText, Colour colour) {
    Event e{Event::ProgressEnd, endText != nullptr ? endText : "", colour};
    e.hasText = endText != nullptr;
    Add(e);
}

void RecordingObserver::OnConnected() {
    Add(Event{Event::Connected, "", 0});
}
void RecordingObserver::OnBusy() {
    Add(Event{Event::Busy, "", 0});
}
void RecordingObserver::OnWorkerEnded() {
    Add(Event{Event::WorkerEnded, "", 0});
}

void RecordingObserver::OnShowWarning(int stringId) {
    Event e{Event::ShowWarning, "", 0};
    e.a = static_cast<std::uint32_t>(stringId);
    Add(e);
    // The warning is already recorded when onWarning runs, and it runs outside the lock.
    if (onWarning)
        onWarning(stringId);
}

// Region goes in a, code in b, and flag is set only for flash steps; the whole report is kept as
// well.
void RecordingObserver::OnStepResult(const StepReport& step) {
    Event e{Event::RegionResult, "", 0};
    e.a = static_cast<std::uint32_t>(step.region);
    e.b = static_cast<std::uint32_t>(step.code);
    e.flag = step.kind == StepKind::Flash;
    e.step = step;
    Add(e);
}

void RecordingObserver::OnBootResult(int errorCode) {
    Event e{Event::BootResult, "", 0};
    // Boot and job results keep their code in b, as region results do.
    e.b = static_cast<std::uint32_t>(errorCode);
    Add(e);
}

void RecordingObserver::OnJobResult(int errorCode) {
    Event e{Event::JobResult, "", 0};
    e.b = static_cast<std::uint32_t>(errorCode);
    Add(e);
}

// Returns a copy so callers iterate without holding the lock.
std::vector<Event> RecordingObserver::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// Only Log events and progress begin/end events with text become lines; steps, results and state
// events are dropped.
std::vector<std::string> RecordingObserver::Lines() const {
    std::vector<std::string> out;
    for (const auto& e : Events()) {
        if (e.kind == Event::Log)
            out.push_back(Line(ColourName(e.colour), e.text));
        if ((e.kind == Event::ProgressBegin || e.kind == Event::ProgressEnd) && e.hasText) {
            out.push_back(Line(ColourName(e.colour), e.text));
        }
    }
    return out;
}

// bootRomAnswered and the onEvent hook survive a Clear.
void RecordingObserver::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    lineSpeeds_.clear();
}

void RecordingObserver::OnLineSpeed(std::uint32_t bitsPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    lineSpeeds_.push_back(bitsPerSecond);
}

std::vector<std::uint32_t> RecordingObserver::LineSpeeds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lineSpeeds_;
}

// The predicate runs under the lock, checked before waiting and after each notify, so it must not
// call Events or Count, which lock again; on time-out the predicate's last value is returned.
bool RecordingObserver::WaitFor(const std::function<bool(const std::vector<Event>&)>& pred,
                                std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return pred(events_); });
}

bool RecordingObserver::WaitForKind(Event::Kind kind, std::chrono::milliseconds timeout) {
    return WaitFor(
        [kind](const std::vector<Event>& ev) {
            for (const auto& e : ev) {
                if (e.kind == kind)
                    return true;
            }
            return false;
        },
        timeout);
}

std::size_t RecordingObserver::Count(Event::Kind kind) const {
    std::size_t n = 0;
    for (const auto& e : Events())
        n += e.kind == kind ? 1 : 0;
    return n;
}

// Any other value prints as "colour" followed by its number.
std::string ColourName(Colour c) {
    switch (c) {
        case COLOUR_BLACK:
            return "black";
        case COLOUR_GREY:
            return "grey";
        case COLOUR_GREEN:
            return "green";
        case COLOUR_RED:
            return "red";
        default:
            return "colour" + std::to_string(c);
    }
}

std::string Line(const std::string& colour, const std::string& text) {
    return colour + ":" + text;
}

// ---------------------------------------------------------------- FaultPort

namespace {

// Each override asks Fails first; the && and ?: short-circuit, so a failing step never reaches the
// real port.
class FaultPort final : public ForwardingPort {
public:
    explicit FaultPort(std::shared_ptr<FaultConfig> config)
        : ForwardingPort(MakePosixPort()), config_(std::move(config)) {}

    int Open(const std::string& path) override {
        // Open reports failure as an errno value, not a bool.
        return config_->Fails(Step::Open) ? ENOENT : ForwardingPort::Open(path);
    }
    bool SetQueueSizes(std::uint32_t in, std::uint32_t out) override {
        return !config_->Fails(Step::QueueSizes) && ForwardingPort::SetQueueSizes(in, out);
    }
    bool DisableEvents() override {
        return !config_->Fails(Step::DisableEvents) && ForwardingPort::DisableEvents();
    }
    bool ReadAttributes() override {
        return !config_->Fails(Step::ReadAttributes) && ForwardingPort::ReadAttributes();
    }
    bool SetRawMode() override {
        return !config_->Fails(Step::SetRawMode) && ForwardingPort::SetRawMode();
    }
    bool GetSpeed(std::uint32_t& speed) override {
        return !config_->Fails(Step::GetSpeed) && ForwardingPort::GetSpeed(speed);
    }
    bool SetLine(std::uint32_t speed, std::uint8_t b, std::uint8_t p, std::uint8_t s) override {
        // A speed in speedsNotHeld fails here too, before the real port sees it.
        return !config_->Fails(Step::SetLine) && config_->speedsNotHeld.count(speed) == 0 &&
               ForwardingPort::SetLine(speed, b, p, s);
    }
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
        // Out-counts are zeroed first so a failed call reports nothing written, pending or read.
        written = 0;
        return !config_->Fails(Step::Write) && ForwardingPort::Write(data, count, written);
    }
    bool Pending(std::uint32_t& count) override {
        count = 0;
        return !config_->Fails(Step::Pending) && ForwardingPort::Pending(count);
    }
    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
        got = 0;
        bool ok = !config_->Fails(Step::Read) && ForwardingPort::Read(buffer, count, got);
        // Counted after the call, so a failed read adds nothing; with faultByte set, each matching
        // byte read adds one line fault.
        config_->bytesRead += got;
        if (config_->faultByte)
            config_->lineFaults +=
                static_cast<std::uint64_t>(std::count(buffer, buffer + got, *config_->faultByte));
        return ok;
    }
    std::uint64_t LineFaults() override {
        // The real port's own count plus the injected ones.
        return ForwardingPort::LineFaults() + config_->lineFaults.load();
    }
    void WaitIdle(const WakeEvent* wake, std::uint32_t ms) override {
        // Records the descriptor, the asked length and the count before waiting; a nonzero
        // idleWaitMs replaces the length.
        config_->idleWakeFd = WakeEventNative::Fd(wake);
        config_->idleAskedMs = ms;
        ++config_->idleWaits;
        // The difference taken around the wait adds only this wait's wakeups.
        const std::uint64_t before = WaitWakeups();
        ForwardingPort::WaitIdle(wake, config_->idleWaitMs != 0 ? config_->idleWaitMs : ms);
        config_->wakeups += WaitWakeups() - before;
    }
    void WaitInput(std::uint32_t needed, std::uint32_t wanted, std::uint32_t ms,
                   const WakeEvent* wake) override {
        ++config_->inputWaits;
        const std::uint64_t before = WaitWakeups();
        ForwardingPort::WaitInput(needed, wanted, ms, wake);
        config_->wakeups += WaitWakeups() - before;
    }

private:
    std::shared_ptr<FaultConfig> config_;
};

}  // namespace

// Every port gets the factory's own config, so changes a test makes to it reach them all.
std::unique_ptr<Port> FaultPortFactory::CreatePort() {
    return std::make_unique<FaultPort>(config_);
}

}  // namespace quorlan::test
