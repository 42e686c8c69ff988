#pragma once
// The link's sense of time: a 32-bit millisecond tick (compared by unsigned difference, so its
// wrap-around does no harm), a sleep, and a wait for input. Tests replace it so long time-outs
// run at once.
#include <cstdint>

namespace quorlan {

class Port;
class WakeEvent;

class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual std::uint32_t TickMs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
    // A wait for input: at most `ms` milliseconds, over early when `wanted` bytes are queued at
    // the port (or `needed` and the rest is not on its way; see Port::WaitInput), the port hangs
    // up, or `wake` (nullptr: none) is signalled. A clock that does not override this takes
    // one 1 ms step of its own time, so a fake clock's time advances exactly as with SleepMs
    // and the caller looks again after each step.
    virtual void WaitInput(Port& /*port*/, std::uint32_t /*needed*/, std::uint32_t /*wanted*/,
                           std::uint32_t /*ms*/, const WakeEvent* /*wake*/) {
        SleepMs(1);
    }
    // The wait of a worker with nothing to do: at most `ms` milliseconds, over early when a byte
    // is queued, the port hangs up, or `wake` (nullptr: none) is signalled. A clock that does
    // not override this waits one 1 ms input step, as a worker always did.
    virtual void WaitIdle(Port& port, const WakeEvent* wake, std::uint32_t /*ms*/) {
        WaitInput(port, 1, 1, 1, wake);
    }
};

// steady_clock and std::this_thread::sleep_for; the waits block in the port's own waits.
class SteadyLinkClock final : public LinkClock {
public:
    std::uint32_t TickMs() override;
    void SleepMs(std::uint32_t ms) override;
    void WaitInput(Port& port, std::uint32_t needed, std::uint32_t wanted, std::uint32_t ms,
                   const WakeEvent* wake) override;
    void WaitIdle(Port& port, const WakeEvent* wake, std::uint32_t ms) override;
};

// The process-wide real clock.
LinkClock& RealLinkClock();

}  // namespace quorlan
