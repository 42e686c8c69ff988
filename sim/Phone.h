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
    // A new connection: bytes from the PC count from here.
    void NewConnection() { received_ = 0; }

    // Carries out a silence or hang-up fault that the fault plan fired.
    void Act(FaultPlan::ByteFault fault);

private:
    void Silent();
    void Taken(uint32_t pcSpeed);

    uint64_t received_ = 0;  // bytes taken from the PC since the boot ROM started
    // The run of mismatched bytes being seen: reported at its first byte.
    bool inMismatch_ = false;
    SpeedMismatch mismatch_;
};

}  // namespace quorlan::sim
