// Which fault fires when.
#include "FaultPlan.h"

#include <algorithm>

namespace quorlan::sim {

// Sizes resultFired_ to match the result list, so ResultByte can mark entries by index. Seeding
// from the plan's own seed makes the same plan draw the same noise on every run; without lineNoise
// the generator stays default-seeded, and Damage never draws.
FaultPlan::FaultPlan(const SimFaults& faults, EventLog& log) : faults_(faults), log_(log) {
    resultFired_.assign(faults_.results.size(), false);
    if (faults_.lineNoise)
        noiseRng_.seed(faults_.lineNoise->seed);
}

// Each block fault has its own trigger and its own fired flag, so firing one kind (say CRC) does
// not use up another (say Duplicate).
bool FaultPlan::FireBlock(BlockFault which, uint8_t op, uint32_t number, bool last) {
    const BlockTrigger* t = nullptr;
    bool* fired = nullptr;
    const char* name = "";
    switch (which) {
        case BlockFault::CorruptCrc:
            t = &faults_.corruptCrc, fired = &corruptFired_, name = "crc";
            break;
        case BlockFault::Duplicate:
            t = &faults_.duplicateBlock, fired = &dupFired_, name = "duplicate_block";
            break;
        case BlockFault::Nak:
            t = &faults_.nakBlock, fired = &nakFired_, name = "nak_block";
            break;
        case BlockFault::Abort:
            t = &faults_.abortBlock, fired = &abortFired_, name = "abort_block";
            break;
    }
    // A trigger set to LAST_BLOCK matches only the block that completes the transfer, whatever its
    // number. Any other setting matches that exact number: block 3 fires on block 3 only.
    const bool selected = t->block == LAST_BLOCK ? last : t->block == number;
    // An opcode of 0 matches a transfer started by any command.
    if (!t->enabled || (t->opcode && t->opcode != op) || !selected)
        return false;
    // Connect never clears the fired flags, so a non-repeating fault fires once per plan, not once
    // per connection.
    if (*fired && !t->repeat)
        return false;
    *fired = true;
    Event e;
    e.kind = EventKind::Fault;
    e.text = name;
    e.opcode = op;
    e.number = number;
    log_.Record(std::move(e));
    return true;
}

std::optional<uint32_t> FaultPlan::FireBytesAfterCancel(uint8_t op, uint32_t number,
                                                        uint32_t frameLength) {
    // No block or opcode filter applies here: the first CAN that answers any block fires it.
    const CancelOverrun& f = faults_.bytesAfterCancel;
    if (!f.enabled || (cancelFired_ && !f.repeat))
        return std::nullopt;
    cancelFired_ = true;
    Event e;
    e.kind = EventKind::Fault;
    e.text = "bytes_after_cancel";
    e.opcode = op;
    e.number = number;
    // The overrun never exceeds the frame being sent. With 100 bytes asked and a 40-byte frame, 40
    // go out.
    const uint32_t count = std::min(f.bytes, frameLength);
    e.value = count;
    e.detail = std::to_string(count) + " bytes after the CAN that answered block " +
               std::to_string(number);
    log_.Record(std::move(e));
    return count;
}

std::optional<uint32_t> FaultPlan::FireUnknownAnswer(uint8_t op, uint32_t number, bool last) {
    const UnknownAnswer& f = faults_.unknownAnswer;
    // Selection works as in FireBlock: LAST_BLOCK follows `last`, any other value must equal
    // `number`.
    const bool selected = f.block == LAST_BLOCK ? last : f.block == number;
    if (!f.enabled || (f.opcode && f.opcode != op) || !selected || (unknownFired_ && !f.repeat))
        return std::nullopt;
    unknownFired_ = true;
    Event e;
    e.kind = EventKind::Fault;
    e.text = "unknown_answer";
    e.opcode = op;
    e.number = number;
    e.value = f.count;
    e.detail = std::to_string(f.count) + " bytes 0x" + HexNumber(f.value) + " answer block " +
               std::to_string(number);
    log_.Record(std::move(e));
    return f.count;
}

// No fired flag is kept, so while cancelAnswerMs is non-zero every CAN is answered late and each
// one is logged.
uint32_t FaultPlan::CancelAnswerMs(uint8_t op) {
    if (faults_.cancelAnswerMs == 0)
        return 0;
    Event e;
    e.kind = EventKind::Fault;
    e.text = "slow_cancel";
    e.opcode = op;
    e.value = faults_.cancelAnswerMs;
    e.detail = "the CAN answered after " + std::to_string(faults_.cancelAnswerMs) + " ms";
    log_.Record(std::move(e));
    return faults_.cancelAnswerMs;
}

std::optional<uint32_t> FaultPlan::FireLateAck(uint8_t op) {
    const LateAck& f = faults_.lateAck;
    if (!f.enabled || (f.opcode && f.opcode != op) || (lateAckFired_ && !f.repeat))
        return std::nullopt;
    lateAckFired_ = true;
    Event e;
    e.kind = EventKind::Fault;
    e.text = "late_ack";
    e.opcode = op;
    e.value = f.delayMs;
    e.detail = "the opening ACK after " + std::to_string(f.delayMs) + " ms";
    log_.Record(std::move(e));
    return f.delayMs;
}

std::optional<uint32_t> FaultPlan::FireFlashFlip(uint32_t address, uint32_t length,
                                                 uint32_t position) {
    const FlashFlip& f = faults_.flashFlip;
    // A zero-length write never fires and does not use up the fault.
    if (!f.enabled || length == 0 || (flipFired_ && !f.repeat))
        return std::nullopt;
    uint32_t at = address;
    if (f.address) {
        // Subtracting instead of comparing against address + length cannot wrap. For a write of
        // 0x100 bytes at 0x1000, a target of 0x10FF fires and 0x1100 does not.
        if (*f.address < address || *f.address - address >= length)
            return std::nullopt;
        at = *f.address;
    } else if (position != 0) {
        // With no address set, the flip lands on the first byte of the write. The chunks a command
        // hands over after position 0 return nullopt.
        return std::nullopt;  // only the first byte of the command
    }
    flipFired_ = true;
    Event e;
    e.kind = EventKind::Fault;
    e.text = "flash_flip";
    e.opcode = OP_WRITE;
    e.address = at;
    e.value = f.mask;
    e.detail = "0x" + HexNumber(at) + " stored with bits 0x" + HexNumber(f.mask) + " flipped";
    log_.Record(std::move(e));
    // Only the address is returned; the caller reads the mask from Faults().
    return at;
}

bool FaultPlan::FireNoOk() {
    if (!faults_.noOk.enabled || (noOkFired_ && !faults_.noOk.repeat))
        return false;
    noOkFired_ = true;
    log_.Note(EventKind::Fault, "no_ok");
    return true;
}

std::optional<uint8_t> FaultPlan::FireRefuseSpeed(uint32_t speed) {
    // The speed ceiling has no fired flag and is checked before refuseSpeed. Every request above
    // it is refused, and it wins when both are set. With a ceiling of 115200, a request for 230400
    // is refused, while 115200 itself falls through.
    if (faults_.refuseSpeedAbove && speed > *faults_.refuseSpeedAbove) {
        Event e;
        e.kind = EventKind::Fault;
        e.text = "refuse_speed";
        e.opcode = OP_SET_SPEED;
        e.value = speed;
        e.detail = std::to_string(speed) + " bit/s is above the " +
                   std::to_string(*faults_.refuseSpeedAbove) + " the phone makes";
        log_.Record(std::move(e));
        return RESULT_SPEED_REFUSED;
    }
    // refuseSpeed is itself the result byte to send, so 0 turns this fault off.
    if (!faults_.refuseSpeed || (refuseFired_ && !faults_.refuseSpeedRepeat))
        return std::nullopt;
    refuseFired_ = true;
    log_.Note(EventKind::Fault, "refuse_speed");
    return faults_.refuseSpeed;
}

bool FaultPlan::FireGarble(uint8_t op, uint32_t number, uint32_t speed) {
    // Garbling keeps no fired flag: every block from garbleFromBlock on fires while the speed is
    // strictly above garbleAbove. With 115200 and block 5 set, block 4 at 230400 passes clean and
    // block 5 is garbled.
    if (!faults_.garbleAbove || speed <= *faults_.garbleAbove || number < faults_.garbleFromBlock)
        return false;
    Event e;
    e.kind = EventKind::Fault;
    e.text = "garble";
    e.opcode = op;
    e.number = number;
    e.value = speed;
    e.detail =
        "block " + std::to_string(number) + " garbled at " + std::to_string(speed) + " bit/s";
    log_.Record(std::move(e));
    return true;
}

uint8_t FaultPlan::ResultByte(uint8_t op, uint32_t arg1, uint8_t value) {
    for (size_t i = 0; i < faults_.results.size(); ++i) {
        const auto& f = faults_.results[i];
        // The first matching entry in list order wins. Once a non-repeating entry is used, later
        // calls fall through to the next entry for that opcode, then to `value`. An unset arg1
        // matches any first argument.
        if (f.opcode == op && (!f.arg1 || *f.arg1 == arg1) && (!resultFired_[i] || f.repeat)) {
            resultFired_[i] = true;
            Event e;
            e.kind = EventKind::Fault;
            e.text = "result";
            e.opcode = op;
            e.value = f.value;
            log_.Record(std::move(e));
            return f.value;
        }
    }
    return value;
}

void FaultPlan::Connect() {
    connected_ = true;
    sent_ = 0;
    // sent_ restarts for each connection, but the silence and hang-up flags persist, so each of
    // those faults fires once per plan. With countFrom 0 the count runs from the handshake.
    counting_ = faults_.countFrom == 0;
}

void FaultPlan::Disconnect() {
    connected_ = false;
}

FaultPlan::ByteFault FaultPlan::FrameSeen(uint8_t op) {
    // While counting, later frames are ignored, so only the first countFrom frame of a connection
    // restarts the count.
    if (faults_.countFrom == 0 || counting_ || op != faults_.countFrom)
        return ByteFault::None;
    counting_ = true;
    sent_ = 0;
    // Checking before any byte goes out lets a threshold of 0 fire right at the command.
    return CheckCount();
}

FaultPlan::ByteFault FaultPlan::ByteSent() {
    // Bytes sent before Connect, after Disconnect, or before the countFrom frame do not count.
    if (!connected_ || !counting_)
        return ByteFault::None;
    ++sent_;
    return CheckCount();
}

FaultPlan::ByteFault FaultPlan::CheckCount() {
    if (!counting_)
        return ByteFault::None;
    // Hang-up is checked first. If both thresholds are reached on the same byte, hang-up is
    // returned and silence fires on the next check.
    if (faults_.hangUpAfter && !hangUpFired_ && sent_ >= *faults_.hangUpAfter) {
        hangUpFired_ = true;
        log_.Note(EventKind::Fault, "hang_up", "after " + std::to_string(sent_) + " bytes");
        return ByteFault::HangUp;
    }
    if (faults_.silenceAfter && !silenceFired_ && sent_ >= *faults_.silenceAfter) {
        silenceFired_ = true;
        log_.Note(EventKind::Fault, "silence", "after " + std::to_string(sent_) + " bytes");
        return ByteFault::Silence;
    }
    return ByteFault::None;
}

bool FaultPlan::Damage(uint8_t& b, bool toPc) {
    // The byte passes untouched unless noise is configured, the loader runs and that direction is
    // enabled.
    if (!faults_.lineNoise || !loaderRunning_)
        return true;
    const LineNoise& n = *faults_.lineNoise;
    if (toPc ? !n.toPc : !n.fromPc)
        return true;
    // One draw in [0, 1000000) decides both faults. With drop 100 and flip 200: a draw of 50 drops
    // the byte, 150 flips a bit, and 300 leaves it alone. The widening cast keeps the sum from
    // wrapping.
    const uint64_t draw = noiseRng_() % 1000000;
    const char* where = toPc ? "to the PC" : "from the PC";
    if (draw < n.dropPerMillion) {
        log_.Note(EventKind::Fault, "noise_drop", where);
        return false;
    }
    if (draw < static_cast<uint64_t>(n.dropPerMillion) + n.flipPerMillion) {
        const uint8_t before = b;
        // A second draw picks which of the 8 bits to flip, so a flip advances the generator twice
        // and shifts every later draw.
        b ^= static_cast<uint8_t>(1u << (noiseRng_() % 8));
        log_.Note(EventKind::Fault, "noise_flip",
                  std::string(where) + ": " + HexNumber(before) + " -> " + HexNumber(b));
    }
    return true;
}

}  // namespace quorlan::sim
