#pragma once
// The link's sense of time: a 32-bit millisecond tick (compared by unsigned difference, so its
// wrap-around does no harm) and a sleep. Tests replace it so long time-outs run at once.
#include <cstdint>

namespace quorlan {

class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual std::uint32_t TickMs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
};

// steady_clock and std::this_thread::sleep_for.
class SteadyLinkClock final : public LinkClock {
public:
    std::uint32_t TickMs() override;
    void SleepMs(std::uint32_t ms) override;
};

// The process-wide real clock.
LinkClock& RealLinkClock();

}  // namespace quorlan
