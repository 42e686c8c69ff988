// The phone: owns its end of the line and its fault plan, and runs the boot ROM and the loader
// in turn on its own thread. It also does what both programs do alike: send the bytes of the
// conversation (counted for the silence and hang-up faults), change its line speed, and compare
// it, at every byte taken from the PC, with the speed the PC's side of the line was set to.
#pragma once

#include <optional>
#include <string>

#include "EventLog.h"
#include "FaultPlan.h"
#include "Line.h"
#include "PhoneStore.h"
#include "Simulator.h"

namespace quorlan::sim {

class Phone {
public:
    Phone(const SimConfig& config, PhoneStore& store, EventLog& log);

    const SimConfig& config;
    PhoneStore& store;
    EventLog& log;
    Line line;
    FaultPlan faults;
    std::optional<LoaderResource> resource;  // when set, uploads are checked against it

    // Boot ROM, then loader, again and again, until the line stops or hangs up.
    void Run();

    void Send(const uint8_t* p, size_t n);
    void Send(const std::string& s) { Send(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    void SendByte(uint8_t b) { Send(&b, 1); }

    void SetSpeed(uint32_t speed);
    // What the phone is reading now, named in the speed mismatches; nullptr: it is not listening
    // (silent), and bytes are not checked.
    const char* reading = nullptr;
    // The boot ROM's offer: it drops every byte but 0x7E. A byte at another speed reaches a real
    // phone as garbage, which it drops just the same, so only a 0x7E is checked there. (A PC's
    // serial port echoes what comes in until its program has set it up: offers sent back at the
    // port's old speed are harmless.)
    static constexpr char kBootOffer[] = "boot offer";
    // The PC's exit frame of `frameBytes` bytes was read. It is the PC's last word: the PC may
    // hand its port back to its old settings the moment the frame has gone out, and the phone
    // may read the frame only after that. A frame that the PC's side showed the phone's speed
    // for just before it, and another speed only as it was read, counts as sent at the phone's
    // speed.
    void ExitFrameTaken(size_t frameBytes);
    // A new connection: bytes from the PC count from here.
    void NewConnection() { received_ = 0; }

    // Carries out a silence or hang-up fault that the fault plan fired.
    void Act(FaultPlan::ByteFault fault);

private:
    void Silent();
    void Taken(uint8_t byte, Line::PcSpeeds pc);
    void Record(const SpeedMismatch& m);
    // Records the run of mismatched bytes that was held back, if any.
    void Settle();

    uint64_t received_ = 0;  // bytes taken from the PC since the boot ROM started
    // The run of mismatched bytes being seen: reported at its first byte.
    bool inMismatch_ = false;
    SpeedMismatch mismatch_;
    // A run whose bytes the PC's side showed the phone's speed for just before they came, and
    // another only as they were read: held back until the phone answers or reads on, dropped
    // when it was the PC's exit frame.
    std::optional<SpeedMismatch> unsure_;
};

}  // namespace quorlan::sim
