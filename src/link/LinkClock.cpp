/*
 * SteadyLinkClock gives the link milliseconds from the steady clock, sleeps the calling thread,
 * and passes input and idle waits to the Port unchanged. RealLinkClock returns one function-local
 * static instance shared by every caller.
 */
#include "LinkClock.h"

#include <chrono>
#include <thread>

#include "Port.h"

namespace quorlan {

std::uint32_t SteadyLinkClock::TickMs() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Truncated to 32 bits, the tick wraps every 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(ms);
}

void SteadyLinkClock::SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SteadyLinkClock::WaitInput(Port& port, std::uint32_t needed, std::uint32_t wanted,
                                std::uint32_t ms, const WakeEvent* wake) {
    port.WaitInput(needed, wanted, ms, wake);
}

void SteadyLinkClock::WaitIdle(Port& port, const WakeEvent* wake, std::uint32_t ms) {
    port.WaitIdle(wake, ms);
}

LinkClock& RealLinkClock() {
    static SteadyLinkClock clock;
    return clock;
}

}  // namespace quorlan
