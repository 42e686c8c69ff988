// The phone's end of the serial line: the master side of a pseudo-terminal, with the timing of a
// real cable. With pacing on, each byte takes 10 bit times at the current speed in both
// directions; with a latency set, what the phone sends is handed over in chunks on the ticks of
// a USB adapter's latency timer. The line knows nothing of the protocol.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlan::sim {

// Thrown through the phone's programs to leave what they are doing: the test process asked the
// phone to stop, a silence fault began, or the hang-up fault closed the line.
struct Unwind {
    enum Why { Stop, Silence, HangUp } why;
};

class Line {
public:
    using Clock = std::chrono::steady_clock;

    Line(bool pacing, uint32_t latencyMs) : pacing_(pacing), latencyMs_(latencyMs) {}
    ~Line() { Close(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Opens the pty raw at 38400 bit/s; *devicePath names the PC's side.
    bool Open(std::string* devicePath, std::string* error);
    void Close();
    // From another thread: makes the phone's next wait throw Unwind::Stop.
    void RequestStop();
    // Latency ticks count from here.
    void SetStart(Clock::time_point start) { start_ = start; }

    // Damage on the wire, for line noise: called for each byte in either direction; false drops
    // the byte.
    std::function<bool(uint8_t& byte, bool toPc)> damage;
    // The speeds the PC's side of the pty showed around a byte from the PC (0 when unknown). A
    // pty does not say whether the PC changed its speed before or after it wrote a byte that
    // the phone reads later, so there are two looks: `after` as the byte was read, `before`
    // just before the phone wrote the last byte of what it sent last (a PC that waits for the
    // phone's answer cannot act on it before then).
    struct PcSpeeds {
        uint32_t before = 0;
        uint32_t after = 0;
    };
    // Called for each byte the phone takes from the PC, with the PC's speeds around it.
    std::function<void(uint8_t byte, PcSpeeds pc)> taken;

    void SetSpeed(uint32_t speed) { speed_ = speed; }
    uint32_t Speed() const { return speed_; }
    // The speed the PC's side is set to, as its termios shows it (0 when unknown). Read once for
    // each chunk of bytes that arrives and once for each thing the phone finishes sending: a
    // tcgetattr costs over a microsecond, too much for every byte at the fastest speeds.
    uint32_t PcSpeed() const;

    // The next byte from the PC, or nullopt when the deadline passed first.
    std::optional<uint8_t> ReadByte(Clock::time_point deadline);
    // The PC's turnaround for the byte ReadByte returned last: how long after the phone handed
    // its last byte to the pty this one came out of it, when it was the first byte the PC sent
    // after something the phone sent (an ACK after a block, the lead byte after the phone's ACK);
    // negative otherwise. Both ends are seen from the phone's thread, so the figure holds the
    // pty's hand-over both ways and the phone's own wake-up besides the PC's reaction.
    Clock::duration AnswerDelay() const { return answerDelay_; }
    std::optional<uint8_t> ReadByteWithin(uint32_t ms);
    uint8_t ReadByteForever();
    // Lets time pass until `until` while bytes from the PC pile up unread, as in a phone that is
    // busy; Waiting shows them.
    void Idle(Clock::time_point until);
    std::vector<uint8_t> Waiting() const;

    // Queues a byte for the PC at the time the line would deliver it; Flush writes what is due.
    void Enqueue(uint8_t byte);
    void Flush() { WriteDue(); }
    bool Sending() const { return !out_.empty(); }
    // Waits until everything queued went out, or the limit passed.
    void Drain(Clock::duration limit);

    // A new PC may open the device: the PC's exclusive open survives its close while the phone
    // holds the slave open.
    void AllowNextOpen();
    // Lets the PC take what was sent, then closes both sides: the PC sees the line hang up.
    void HangUp();

private:
    struct Timed {
        Clock::time_point at;
        uint8_t byte;
        PcSpeeds pc;                // bytes from the PC only
        Clock::duration delay{-1};  // bytes from the PC: see AnswerDelay
    };
    Clock::duration ByteTime() const;
    void WriteDue();
    void Pump(Clock::time_point until);

    const bool pacing_;
    const uint32_t latencyMs_;
    int master_ = -1;
    int slave_ = -1;
    int stopPipe_[2] = {-1, -1};
    Clock::time_point start_;
    uint32_t speed_ = 38400;
    uint32_t pcSpeedSeen_ = 0;  // the PC's speed before the phone last finished sending
    std::deque<Timed> in_;
    std::deque<Timed> out_;
    Clock::time_point lastIn_{};
    Clock::time_point lastOut_{};
    bool outBlocked_ = false;
    // When the last byte the phone sent went into the pty, while no byte from the PC has come
    // since (the PC's answer is awaited).
    std::optional<Clock::time_point> sentEnd_;
    Clock::duration answerDelay_{-1};
};

}  // namespace quorlan::sim
