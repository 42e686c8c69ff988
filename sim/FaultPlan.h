// The fault plan: decides, from SimFaults, which fault fires when. It remembers which faults
// have fired (a fault fires once unless it repeats), counts the bytes of a connection for the
// silence and hang-up faults, and draws the line noise. It records a Fault event each time a
// fault fires; carrying the fault out is left to the part of the phone that asked.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "EventLog.h"
#include "Simulator.h"

namespace quorlan::sim {

enum class BlockFault { CorruptCrc, Duplicate, Nak, Abort };

class FaultPlan {
public:
    FaultPlan(const SimFaults& faults, EventLog& log);

    const SimFaults& Faults() const { return faults_; }

    // Whether that fault fires on block `number` of a transfer started by `op`; `last`: the
    // block completes the transfer.
    bool FireBlock(BlockFault which, uint8_t op, uint32_t number, bool last);
    // How many bytes of the next frame (`frameLength` long) still go out after the PC's CAN
    // that answered block `number`; nullopt when the fault does not fire.
    std::optional<uint32_t> FireBytesAfterCancel(uint8_t op, uint32_t number, uint32_t frameLength);
    // How many unknown bytes answer block `number` of a transfer the phone receives; nullopt
    // when the fault does not fire.
    std::optional<uint32_t> FireUnknownAnswer(uint8_t op, uint32_t number, bool last);
    // How long the loader waits before it answers the PC's CAN (0: at once).
    uint32_t CancelAnswerMs(uint8_t op);
    // How long the opening ACK of a transfer started by `op` waits; nullopt: not at all.
    std::optional<uint32_t> FireLateAck(uint8_t op);
    // The address of [address, address + length) whose byte the flash stores wrong, for bytes
    // `position` bytes into a CMD_WRITE; nullopt when none.
    std::optional<uint32_t> FireFlashFlip(uint32_t address, uint32_t length, uint32_t position);
    bool FireNoOk();
    // The result byte that refuses a CMD_SET_SPEED to `speed`; nullopt when it is taken.
    std::optional<uint8_t> FireRefuseSpeed(uint32_t speed);
    // Whether the line garbles block `number` of a transfer started by `op`, the phone's line
    // running at `speed`.
    bool FireGarble(uint8_t op, uint32_t number, uint32_t speed);
    // The result byte to send for `op` (with first argument arg1): `value`, or a fault's.
    uint8_t ResultByte(uint8_t op, uint32_t arg1, uint8_t value);

    // ---- Byte counting for the silence and hang-up faults ----
    enum class ByteFault { None, Silence, HangUp };
    // The PC took the boot ROM's offer: a connection starts (counting, unless it waits for a
    // command named by countFrom).
    void Connect();
    // Whether the count as it stands fires a fault: a count of 0 fires before any byte.
    ByteFault CheckCount();
    // Bytes sent from now on are not the conversation's (before the handshake, or silent).
    void Disconnect();
    // A frame arrived; the command countFrom names starts the count (a count of 0 fires).
    ByteFault FrameSeen(uint8_t op);
    // One more byte of the conversation went out.
    ByteFault ByteSent();

    // ---- Line noise, only while the loader runs (the boot's text lines stay clean) ----
    void SetLoaderRunning(bool running) { loaderRunning_ = running; }
    // False when the byte is dropped; may flip one of its bits.
    bool Damage(uint8_t& byte, bool toPc);

private:
    SimFaults faults_;
    EventLog& log_;
    bool noOkFired_ = false, corruptFired_ = false, dupFired_ = false, nakFired_ = false,
         abortFired_ = false, silenceFired_ = false, hangUpFired_ = false, refuseFired_ = false,
         cancelFired_ = false, lateAckFired_ = false, flipFired_ = false, unknownFired_ = false;
    std::vector<bool> resultFired_;
    bool connected_ = false;
    bool counting_ = false;
    uint64_t sent_ = 0;  // bytes sent since the handshake (or since the countFrom frame)
    bool loaderRunning_ = false;
    std::mt19937_64 noiseRng_;
};

}  // namespace quorlan::sim
