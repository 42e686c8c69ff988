// The phone's thread and what its two programs share.
#include "Phone.h"

#include "BootRom.h"
#include "Loader.h"

namespace quorlan::sim {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Phone::Phone(const SimConfig& c, PhoneStore& s, EventLog& l)
    : config(c), store(s), log(l), line(c.pacing, c.latencyMs), faults(c.faults, l) {
    if (c.faults.lineNoise) {
        line.damage = [this](uint8_t& b, bool toPc) { return faults.Damage(b, toPc); };
    }
    line.taken = [this](uint32_t pcSpeed) { Taken(pcSpeed); };
}

void Phone::Send(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        line.Enqueue(p[i]);
        Act(faults.ByteSent());
    }
    line.Flush();
}

void Phone::Act(FaultPlan::ByteFault fault) {
    switch (fault) {
        case FaultPlan::ByteFault::None:
            return;
        case FaultPlan::ByteFault::HangUp:
            line.HangUp();
            log.Note(EventKind::HangUp, "line closed");
            throw Unwind{Unwind::HangUp};
        case FaultPlan::ByteFault::Silence:
            throw Unwind{Unwind::Silence};
    }
}

void Phone::SetSpeed(uint32_t s) {
    if (s == line.Speed())
        return;
    line.SetSpeed(s);
    store.phoneSpeed = s;
    inMismatch_ = false;
    Event e;
    e.kind = EventKind::Speed;
    e.value = s;
    log.Record(std::move(e));
}

void Phone::Taken(uint32_t pc) {
    ++received_;
    const uint32_t speed = line.Speed();
    if (pc == speed) {
        inMismatch_ = false;
        return;
    }
    if (!reading || pc == 0)
        return;
    if (inMismatch_ && mismatch_.actual == pc && mismatch_.where == reading)
        return;
    inMismatch_ = true;
    mismatch_ = {reading, speed, pc, received_};
    store.AddMismatch(mismatch_);
    Event e;
    e.kind = EventKind::SpeedMismatch;
    e.value = pc;
    e.expected = speed;
    e.number = static_cast<uint32_t>(received_);
    e.text = reading;
    log.Record(std::move(e));
}

// The silence fault: the phone takes what arrives and says nothing, then starts its boot ROM
// again (or stays silent for good).
void Phone::Silent() {
    Clock::time_point until =
        faults.Faults().silenceMs == 0
            ? Clock::time_point::max()
            : Clock::now() + std::chrono::milliseconds(faults.Faults().silenceMs);
    faults.Disconnect();  // what was queued before the silence still goes out
    reading = nullptr;
    while (Clock::now() < until) {
        auto wake = std::min(until, Clock::now() + 1h);
        line.ReadByte(wake);  // swallowed
    }
}

void Phone::Run() {
    try {
        for (;;) {
            try {
                if (BootRom(*this).Run())
                    Loader(*this).Run();
            } catch (const Unwind& u) {
                if (u.why != Unwind::Silence)
                    throw;
                Silent();
            }
        }
    } catch (const Unwind&) {
    }
}

}  // namespace quorlan::sim
