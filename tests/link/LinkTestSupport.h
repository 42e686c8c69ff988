#pragma once
// Test helpers for the link: a clock that runs fast, an observer that records every call, and a
// port that fails the steps a test chooses.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LinkClock.h"
#include "LinkObserver.h"
#include "Port.h"
#include "SerialLink.h"

namespace quorlan::test {

// Fake time: TickMs only moves when the link sleeps. Each fake millisecond also sleeps a little
// real time (default 100 us) so the far end, running in real time, still gets to answer within a
// fake limit of 2000 ms, while a 10 s time-out path takes about a second.
class FakeClock final : public LinkClock {
public:
    explicit FakeClock(std::chrono::microseconds realPerMs = std::chrono::microseconds(100))
        : realPerMs_(realPerMs) {}
    std::uint32_t TickMs() override { return now_.load(); }
    void SleepMs(std::uint32_t ms) override;
    void Advance(std::uint32_t ms) { now_ += ms; }
    void Set(std::uint32_t ms) { now_ = ms; }
    std::uint32_t SleptMs() const { return slept_.load(); }

private:
    std::chrono::microseconds realPerMs_;
    std::atomic<std::uint32_t> now_{0};
    std::atomic<std::uint32_t> slept_{0};
};

struct Event {
    enum Kind {
        Log,
        ProgressBegin,
        ProgressStep,
        ProgressEnd,
        Connected,
        Busy,
        WorkerEnded,
        ShowWarning,
        RegionResult,
        BootResult,
        JobResult
    };
    Event(Kind k, std::string t = {}, Colour c = 0) : kind(k), text(std::move(t)), colour(c) {}
    Kind kind;
    std::string text;  // log text, or progress start text
    Colour colour = 0;
    std::string caption;
    std::uint32_t a = 0, b = 0;  // total/unit, done/unit, warning id, region/code ...
    bool flag = false;           // region result: flash
    bool hasText = false;
    StepReport step;  // region result: the whole report
};

class RecordingObserver : public LinkObserver {
public:
    void OnLog(const char* text, Colour colour) override;
    void OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                         std::uint32_t unit, Colour colour) override;
    void OnProgressStep(std::uint32_t done, std::uint32_t unit) override;
    void OnProgressEnd(const char* endText, Colour colour) override;
    void OnConnected() override;
    void OnBusy() override;
    void OnWorkerEnded() override;
    void OnShowWarning(int stringId) override;
    void OnBootRomAnswered() override { ++bootRomAnswered; }
    // Kept apart from the events, whose order other tests compare.
    void OnLineSpeed(std::uint32_t bitsPerSecond) override;
    void OnStepResult(const StepReport& step) override;
    void OnBootResult(int errorCode) override;
    void OnJobResult(int errorCode) override;

    std::vector<Event> Events() const;
    // Log lines as "colour:text" with colour one of black, grey, green, red.
    std::vector<std::string> Lines() const;
    void Clear();
    // Waits until `pred` holds for the events, up to `timeout`.
    bool WaitFor(const std::function<bool(const std::vector<Event>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool WaitForKind(Event::Kind kind,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::size_t Count(Event::Kind kind) const;
    // The speeds told by OnLineSpeed, in order.
    std::vector<std::uint32_t> LineSpeeds() const;

    std::atomic<int> bootRomAnswered{0};
    // Called (outside the lock) from OnShowWarning / on every event, on the worker thread.
    std::function<void(int)> onWarning;
    // Called on the calling thread after each event is recorded; safe to set while a worker runs.
    void SetOnEvent(std::function<void(const Event&)> fn);

private:
    void Add(Event e);
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::vector<std::uint32_t> lineSpeeds_;
    std::function<void(const Event&)> onEvent_;
};

// The link with its protocol operations and flags open to tests.
class TestLink : public SerialLink {
public:
    using SerialLink::SerialLink;

    using SerialLink::QueueStatus;
    using SerialLink::RawRead;
    using SerialLink::Report;
    using SerialLink::ReportAndStop;
    using SerialLink::SetSpeed;
    using SerialLink::TimedRead;
    using SerialLink::Write;
    using SerialLink::WriteByte;
    using SerialLink::WriteText;

    using SerialLink::ReadResponse;
    using SerialLink::ReadUntil;
    using SerialLink::SendCommand;
    using SerialLink::SendMode;
    using SerialLink::WaitForToken;

    using SerialLink::RunBootSequence;
    using SerialLink::SendLoaderBlocks;
    using SerialLink::UploadLoader;

    using SerialLink::Blocks;
    using SerialLink::DumpRegion;
    using SerialLink::FlashRegion;
    using SerialLink::UploadBuffer;

    using SerialLink::Dispatch;
    using SerialLink::WorkerLoop;

    using SerialLink::ClosePending;
    using SerialLink::LoaderActive;
    using SerialLink::SetLoaderActive;
    using SerialLink::SetState;
    using SerialLink::SetStopRequested;
    using SerialLink::StopRequested;
};

// Settings for a connection through `device` with the queue size the front ends ask for.
inline LinkSettings SettingsFor(const std::string& device, std::uint32_t blockSize = 1024) {
    LinkSettings s;
    s.device = device;
    s.blockSize = blockSize;
    s.queueSize = MIN_INPUT_QUEUE;
    return s;
}

std::string ColourName(Colour c);
std::string Line(const std::string& colour, const std::string& text);

class RecordingSound final : public AlertSound {
public:
    void PlayAlert() override { ++alerts; }
    std::atomic<int> alerts{0};
};

// Steps a FaultPort can be told to fail.
enum class Step {
    Open,
    QueueSizes,
    DisableEvents,
    ReadAttributes,
    SetRawMode,
    GetSpeed,
    SetLine,
    Pending,
    Read,
    Write
};

struct FaultConfig {
    std::mutex mutex;
    std::set<Step> failing;
    std::atomic<std::uint64_t> bytesRead{0};
    // The link's idle waits: how many, the wake event's descriptor and length it asked for. A
    // nonzero idleWaitMs (set before the port is used) makes each wait that long instead, so a test
    // can see that only the events the wait is for end it.
    std::atomic<int> idleWaits{0};
    std::atomic<int> idleWakeFd{-2};
    std::atomic<std::uint32_t> idleAskedMs{0};
    std::uint32_t idleWaitMs = 0;
    // The waits for input that reached the port, and what every wait of the port cost: the
    // times its waits returned from poll or a sleep.
    std::atomic<int> inputWaits{0};
    std::atomic<std::uint64_t> wakeups{0};
    // Speeds the port takes but does not hold, as a UART whose clock cannot make them: setting
    // one fails (set before the port is used).
    std::set<std::uint32_t> speedsNotHeld;
    // A driver that counts line errors: every byte of this value read is one more (what a
    // framing error leaves in the queue). None unless set before the port is used.
    std::optional<std::uint8_t> faultByte;
    std::atomic<std::uint64_t> lineFaults{0};
    void Fail(Step s) {
        std::lock_guard<std::mutex> l(mutex);
        failing.insert(s);
    }
    void Heal(Step s) {
        std::lock_guard<std::mutex> l(mutex);
        failing.erase(s);
    }
    bool Fails(Step s) {
        std::lock_guard<std::mutex> l(mutex);
        return failing.count(s) != 0;
    }
};

// A real POSIX port whose chosen steps fail.
class FaultPortFactory final : public PortFactory {
public:
    explicit FaultPortFactory(std::shared_ptr<FaultConfig> config) : config_(std::move(config)) {}
    std::unique_ptr<Port> CreatePort() override;

private:
    std::shared_ptr<FaultConfig> config_;
};

}  // namespace quorlan::test
