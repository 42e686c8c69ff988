// The phone's thread and what its two programs share.
#include "Phone.h"

#include "BootRom.h"
#include "Loader.h"

namespace quorlan::sim {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Without the line-noise fault, no damage callback is installed. The taken callback is always
// installed, so every byte from the PC goes through Taken.
Phone::Phone(const SimConfig& c, PhoneStore& s, EventLog& l)
    : config(c), store(s), log(l), line(c.pacing, c.latencyMs), faults(c.faults, l) {
    if (c.faults.lineNoise) {
        line.damage = [this](uint8_t& b, bool toPc) { return faults.Damage(b, toPc); };
    }
    line.taken = [this](uint8_t byte, Line::PcSpeeds pc) { Taken(byte, pc); };
}

void Phone::Send(const uint8_t* p, size_t n) {
    // Held-back mismatches are recorded now, because the phone answering ends the doubt about
    // them.
    Settle();  // the phone answers what it read
    for (size_t i = 0; i < n; ++i) {
        line.Enqueue(p[i]);
        // The fault plan counts each byte as it is queued. A silence or hang-up fault can
        // therefore cut a message midway, and the throw skips Flush.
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
    // Setting the same speed again neither ends the mismatch run nor logs an event.
    if (s == line.Speed())
        return;
    line.SetSpeed(s);
    store.phoneSpeed = s;
    // A new speed ends the reported run, so the next mismatched byte is recorded as the start of a
    // new run.
    inMismatch_ = false;
    Event e;
    e.kind = EventKind::Speed;
    e.value = s;
    log.Record(std::move(e));
}

void Phone::Taken(uint8_t byte, Line::PcSpeeds pc) {
    ++received_;
    const uint32_t speed = line.Speed();
    // No check is made when the speeds agree, when the phone is not reading, when the PC's speed
    // is unknown, or when the byte is anything but the take byte during the boot offer.
    if (pc.after == speed || !reading || pc.after == 0 ||
        (reading == kBootOffer && byte != BYTE_BOOT_TAKE)) {
        if (pc.after == speed)
            inMismatch_ = false;
        Settle();
        return;
    }
    const SpeedMismatch m{reading, speed, pc.after, received_};
    auto sameRun = [&](const SpeedMismatch& run) {
        return run.actual == m.actual && run.where == m.where && run.expected == m.expected;
    };
    // A byte that continues the run already reported, with the same place and speeds, is not
    // recorded again.
    if (inMismatch_ && sameRun(mismatch_))
        return;
    // The PC's side showed the phone's speed just before this byte, so the run is only held.
    // Example: phone at 115200, before 115200, after 38400.
    if (pc.before == speed) {
        if (!unsure_ || !sameRun(*unsure_)) {
            Settle();
            unsure_ = m;
        }
        return;
    }
    // A later byte with no such doubt, belonging to the held run, confirms it, and the run is
    // recorded from its first byte.
    if (unsure_ && sameRun(*unsure_)) {
        Settle();  // the run began with the bytes held back
        return;
    }
    Settle();
    Record(m);
}

void Phone::Record(const SpeedMismatch& m) {
    inMismatch_ = true;
    mismatch_ = m;
    store.AddMismatch(m);
    Event e;
    e.kind = EventKind::SpeedMismatch;
    e.value = m.actual;
    e.expected = m.expected;
    e.number = static_cast<uint32_t>(m.byte);
    e.text = m.where;
    log.Record(std::move(e));
}

void Phone::Settle() {
    if (unsure_) {
        const SpeedMismatch m = *unsure_;
        unsure_.reset();
        Record(m);
    }
}

void Phone::ExitFrameTaken(size_t frameBytes) {
    // Without checkExitSpeed, a held run that began inside the exit frame is dropped. With
    // received_ 20 and a 9-byte frame (bytes 12..20), a run from byte 12 gives 21 > 20 and is
    // dropped, while one from byte 11 gives 20 and is kept.
    if (!config.checkExitSpeed && unsure_ && unsure_->byte + frameBytes > received_) {
        unsure_.reset();
        inMismatch_ = false;
    }
    Settle();
}

// The silence fault: the phone takes what arrives and says nothing, then starts its boot ROM
// again (or stays silent for good).
void Phone::Silent() {
    // A silenceMs of 0 means silent for good: the deadline is time_point::max.
    Clock::time_point until =
        faults.Faults().silenceMs == 0
            ? Clock::time_point::max()
            : Clock::now() + std::chrono::milliseconds(faults.Faults().silenceMs);
    faults.Disconnect();  // what was queued before the silence still goes out
    reading = nullptr;
    while (Clock::now() < until) {
        auto wake = std::min(until, Clock::now() + 1h);
        // Bytes are read and thrown away. A stop request ends the silence by throwing Unwind::Stop
        // out of this wait.
        line.ReadByte(wake);  // swallowed
    }
}

void Phone::Run() {
    try {
        for (;;) {
            try {
                // If the boot ROM returns false, it simply runs again. After the loader exits, the
                // boot ROM starts over.
                if (BootRom(*this).Run())
                    Loader(*this).Run();
            } catch (const Unwind& u) {
                // Only silence is handled inside the loop. Stop and hang-up leave both loops and
                // end the thread.
                if (u.why != Unwind::Silence)
                    throw;
                Silent();
            }
        }
    } catch (const Unwind&) {
        // A run still held back is recorded before the thread ends.
        Settle();
    }
}

}  // namespace quorlan::sim
