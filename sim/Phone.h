// The phone: owns its end of the line and its fault plan, and runs the boot ROM and the loader
// in turn on its own thread. It also does what both programs do alike: send the bytes of the
// conversation (counted for the silence and hang-up faults), change its line speed, and compare
// it with the speed the PC's side of the line is set to.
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
    // Records a mismatch when the PC's side is not at the phone's speed; `where` says what the
    // phone was reading.
    void CheckPcSpeed(const char* where);

    // Carries out a silence or hang-up fault that the fault plan fired.
    void Act(FaultPlan::ByteFault fault);

private:
    void Silent();

    std::string lastMismatch_;  // where/speed of the last mismatch, reported once
};

}  // namespace quorlan::sim
