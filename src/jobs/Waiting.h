#pragma once
// Waiting for the phone: from the moment a connection waits for the phone's boot ROM until the
// phone answers. It says how long it has waited and what to do, and after a minute without a
// byte, what to check. The window shows StatusText in its status line; the command line prints
// what Due returns: the first line at once, then (on a terminal) a line every 30 s, and the hint
// once after a minute. The times are handed in, so tests run minutes on a fake clock.
#include <cstdint>
#include <string>
#include <vector>

namespace quorlan {

class PhoneWait {
public:
    static constexpr std::int64_t kHintAfterMs = 60000;
    static constexpr std::int64_t kRepeatMs = 30000;

    // `port` as the user knows it (COM1), `device` the path it opens (/dev/ttyUSB0).
    void Start(std::int64_t nowMs, const std::string& port, const std::string& device);
    void Stop() { active_ = false; }
    bool Active() const { return active_; }

    // "Waiting for the phone… 0:45 — <what to do>", after a minute "… 1:05 — <what to check>".
    std::string StatusText(std::int64_t nowMs) const;
    // "Waiting for the phone… 0:45".
    std::string WaitedText(std::int64_t nowMs) const;
    // What to do, and what to check once a minute has passed.
    std::string AdviceText() const;
    std::string HintText() const;

    // The lines to print now, each once: the waiting line and what to do at the start; with
    // `repeat`, the waiting line every 30 s; the hint once a minute has passed.
    std::vector<std::string> Due(std::int64_t nowMs, bool repeat);
    // When Due has something new next (for a timed wait); -1 when inactive.
    std::int64_t NextDueMs(bool repeat) const;

private:
    bool active_ = false;
    std::int64_t startMs_ = 0;
    std::string port_;
    std::string device_;
    bool firstShown_ = false;
    bool hintShown_ = false;
    std::int64_t lastRepeatMs_ = 0;
};

}  // namespace quorlan
