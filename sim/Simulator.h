// The phone at the far end of a pseudo-terminal: its boot ROM, the loader it runs after the
// S-record upload, and a model of its two flash windows.
//
// Contract for the users of this library (tests, the demo, benchmarks):
//  - Build a SimConfig, construct a Simulator with it, call Start(). Open DevicePath() as the
//    PC's serial port. Stop() (or the destructor) ends the phone's thread and closes the pty.
//  - The phone plays, in this order: noise bytes (if any), then 0x81 about every 100 ms until
//    0x7E arrives; "AT\r" and "AT**3\r" are echoed and answered with "OK" / "Download
//    Initiated" (CR LF lines, as a modem does); the boot ROM then runs at 115200 and takes
//    S2/S8 lines ending in a single LF from 0x400000 on, answering '.' to each good line and
//    nothing to a bad one; after the end record's '.', one result byte (0: loader started).
//  - The loader takes frames (N, opcode, up to two little-endian 32-bit arguments present only
//    when nonzero) and answers each with one result byte; CMD_UPLOAD, CMD_WRITE and CMD_READ
//    move data in CRC-16 blocks first. CMD_EXIT returns to the boot ROM, so the PC may close
//    the device and connect again without restarting the simulator.
//  - Every byte from the PC is checked against the speed the PC's side of the pty was set to
//    when the byte arrived; a run of bytes at another speed than the phone's is one
//    SpeedMismatch. Two kinds of byte are let through: bytes other than 0x7E while the boot ROM
//    offers itself (it drops them, and a byte at another speed would only be garbage it drops
//    too), and the exit frame when the PC's side was at the phone's speed until the phone's
//    last answer (the PC may restore its port's old speed as soon as the frame is out, before
//    the phone gets to read it); SimConfig::checkExitSpeed checks the exit frame too.
//  - Everything the phone sees or does is recorded as an Event (thread-safe list, waitable with
//    a deadline) and, when SimConfig::eventLog names a file, as one JSON object per line.
//  - The phone shares no code with the PC's link engine: its CRC, frame, S-record and block
//    handling live here, so that a misreading on either side shows up as a failed exchange.
//
// Inside, one file per part: Phone (the thread, and what its programs share) runs BootRom and
// Loader in turn over a Line (the pty and its timing); the Loader moves data with a
// BlockTransfer; FaultPlan decides which fault fires when; EventLog and PhoneStore hold what the
// test process reads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorlan::sim {

// CRC-16/XMODEM (poly 0x1021, init 0, not reflected); "123456789" gives 0x31C3.
uint16_t Crc16(const uint8_t* data, size_t count);

// Opcodes the loader understands.
inline constexpr uint8_t OP_EXIT = 0x13;
inline constexpr uint8_t OP_UPLOAD = 0x14;
inline constexpr uint8_t OP_SET_SPEED = 0x29;
inline constexpr uint8_t OP_MODE = 0x31;
inline constexpr uint8_t OP_READ = 0x34;
inline constexpr uint8_t OP_WRITE = 0x35;
inline constexpr uint8_t OP_SET_BLOCK = 0x36;

// Lone control bytes on the line, outside frames.
inline constexpr uint8_t BYTE_BOOT_OFFER = 0x81;  // the boot ROM offers the serial download
inline constexpr uint8_t BYTE_BOOT_TAKE = 0x7E;   // the PC takes the offer
inline constexpr uint8_t BYTE_LEAD = 0x02;        // a block frame follows
inline constexpr uint8_t BYTE_ACK = 0x06;         // ready to receive, or block accepted
inline constexpr uint8_t BYTE_ABORT = 0x14;       // the phone gives up the transfer
inline constexpr uint8_t BYTE_NAK = 0x15;         // send the block again
inline constexpr uint8_t BYTE_NAK_CRC = 0x16;     // send it again: its CRC did not match
inline constexpr uint8_t BYTE_NAK_SHORT = 0x17;   // send it again: it was cut short
inline constexpr uint8_t BYTE_CAN = 0x18;         // the transfer is cancelled
inline constexpr char BYTE_SRECORD_TAKEN = '.';   // the boot ROM took an S-record line

// CMD_MODE's arguments the loader accepts.
inline constexpr uint32_t MODE_IDLE = 0x36;
inline constexpr uint32_t MODE_DUMP = 0x18;
inline constexpr uint32_t MODE_FLASH = 0x12;

// The boot ROM loads the loader's S-records from this address on.
inline constexpr uint32_t LOADER_BASE = 0x400000;

// Result bytes the loader sends. Values other than 0 and 0xFE are this phone's own choice;
// they avoid the numbers the PC uses for its own errors (2..24, 50..59).
inline constexpr uint8_t RESULT_OK = 0x00;
inline constexpr uint8_t RESULT_BAD_ARGUMENT = 0x40;     // frame length, mode, block size, speed 0
inline constexpr uint8_t RESULT_BAD_ADDRESS = 0x41;      // range outside both flash windows
inline constexpr uint8_t RESULT_SECTOR = 0x42;           // a block crossed a sector (when failing)
inline constexpr uint8_t RESULT_CANCELLED = 0x43;        // the PC sent CAN during a transfer
inline constexpr uint8_t RESULT_TIMEOUT = 0x44;          // the PC went quiet during a transfer
inline constexpr uint8_t RESULT_ABORTED = 0x45;          // the phone gave up the transfer (0x14)
inline constexpr uint8_t RESULT_LOADER_MISMATCH = 0x46;  // uploaded image != resource file's
inline constexpr uint8_t RESULT_SPEED_REFUSED = 0x47;    // default for SimFaults::refuseSpeed
inline constexpr uint8_t RESULT_BLOCK_TOO_LONG = 0x48;   // SimFaults::refuseLongBlocks
inline constexpr uint8_t RESULT_UNKNOWN_OPCODE = 0xFE;

// ---- Flash model ---------------------------------------------------------------------------
inline constexpr uint32_t WINDOW1_BASE = 0x1000000;
inline constexpr uint32_t WINDOW2_BASE = 0x2000000;
inline constexpr uint32_t WINDOW_SIZE = 0x800000;

// Two windows of 8 MiB. Window 1: 8 KiB sectors below offset 0x10000, 64 KiB from there.
// Window 2: 64 KiB sectors up to and including offset 0x7F0000, 8 KiB above.
class FlashModel {
public:
    FlashModel();
    void Seed(uint64_t seed);  // fills both windows with a deterministic pseudo-random pattern
    // window is 1 or 2; false (with *error) when the file cannot be read or written. A file
    // shorter than 8 MiB fills the start of the window and leaves the rest as it was.
    bool LoadImage(int window, const std::string& path, std::string* error);
    bool SaveImage(int window, const std::string& path, std::string* error) const;
    // Window (1 or 2) and offset of [address, address + length), or 0 when it is not whole
    // inside one window.
    static int Locate(uint32_t address, uint32_t length, uint32_t* offset);
    // Bytes from offset to the next sector boundary of the window (a whole sector on a boundary).
    static uint32_t SectorRoom(int window, uint32_t offset);
    bool Read(uint32_t address, uint32_t length, std::vector<uint8_t>& out) const;
    bool Write(uint32_t address, const uint8_t* data, uint32_t length);
    const std::vector<uint8_t>& Window(int window) const { return window == 1 ? w1_ : w2_; }

private:
    std::vector<uint8_t>& Mutable(int window) { return window == 1 ? w1_ : w2_; }
    std::vector<uint8_t> w1_;
    std::vector<uint8_t> w2_;
};

// ---- Loader resource file --------------------------------------------------------------------
// 9 header bytes, a 16-bit little-endian length and the loader image, then resource blocks,
// each a 16-bit little-endian length and its bytes, up to the end of the file.
struct LoaderResource {
    std::vector<uint8_t> header;  // 9 bytes
    std::vector<uint8_t> image;
    std::vector<std::vector<uint8_t>> blocks;
};
LoaderResource MakeSyntheticResource(uint64_t seed = 1, size_t loaderBytes = 1000,
                                     size_t block1Bytes = 3000, size_t block2Bytes = 700);
bool WriteResourceFile(const std::string& path, const LoaderResource& res, std::string* error);
bool ReadResourceFile(const std::string& path, LoaderResource& res, std::string* error);
// MakeSyntheticResource + WriteResourceFile: what `quorlan-sim --make-res FILE` does.
bool MakeResourceFile(const std::string& path, uint64_t seed, std::string* error);

// ---- Faults ------------------------------------------------------------------------------------
// A fault fires once (the first time its condition is met) unless `repeat` is set, so that a
// retry or a new connection then succeeds.
struct Trigger {
    bool enabled = false;
    bool repeat = false;
};

// Selects a block of a transfer: block number `block` (1-based, as on the line) of a transfer
// started by `opcode` (OP_UPLOAD, OP_WRITE, OP_READ; 0 = any transfer). LAST_BLOCK selects the
// block that completes the transfer, whatever its number: with `repeat`, in every transfer.
inline constexpr uint32_t LAST_BLOCK = 0;
struct BlockTrigger {
    bool enabled = false;
    uint32_t block = 1;
    uint8_t opcode = 0;
    bool repeat = false;
};

struct ResultFault {
    uint8_t opcode = 0;  // the command whose result byte is replaced
    uint8_t value = 1;   // the result byte sent instead (after the transfer, for data commands)
    bool repeat = false;
    std::optional<uint32_t> arg1;  // only for frames with this first argument (e.g. one mode)
};

// Bytes "already on the wire" when the PC cancels: after the PC's CAN during a transfer the
// phone sends (CMD_READ), `bytes` more bytes go out before the result byte. They are the start of
// the block frame the phone would have sent next (the next block, or the same block again when
// it was the last), cut to that frame's length. Event: Fault "bytes_after_cancel".
struct CancelOverrun {
    bool enabled = false;
    uint32_t bytes = 0;
    bool repeat = false;
};

// A late opening ACK: the phone's ACK that opens a transfer it receives (CMD_WRITE, CMD_UPLOAD)
// goes out only `delayMs` after the command. The phone does not read the line meanwhile; what the
// PC sent by then is taken, once the ACK is out, as the start of the data, as a loader that has
// opened the transfer would: a block is stored, anything else is a Protocol event ("before the
// phone's ACK", then "not a block lead"). Event: Fault "late_ack".
struct LateAck {
    bool enabled = false;
    uint32_t delayMs = 9000;
    uint8_t opcode = 0;  // OP_WRITE or OP_UPLOAD; 0: both
    bool repeat = false;
};

// An answer the PC does not know: block `block` (1-based; LAST_BLOCK: the one that completes the
// transfer) of a transfer the phone receives (`opcode` OP_WRITE or OP_UPLOAD; 0: either) is
// answered with `count` bytes of `value` instead of ACK or NAK, as a loader busy writing its flash
// might babble. The block is not stored, and the phone then waits for the PC as before: a block
// (the same one again) or a CAN. Event: Fault "unknown_answer" with the count.
struct UnknownAnswer {
    bool enabled = false;
    uint32_t block = 1;
    uint8_t opcode = 0;
    uint32_t count = 9;
    uint8_t value = 0xFF;
    bool repeat = false;
};

// A flash that stores one byte wrong: on CMD_WRITE the byte at `address` (none: the first byte
// the command writes) is stored with the bits of `mask` flipped. The result byte stays 0; only a
// read-back finds it. Event: Fault "flash_flip" with the address.
struct FlashFlip {
    bool enabled = false;
    std::optional<uint32_t> address;
    uint8_t mask = 0x01;
    bool repeat = false;
};

// Random damage on the line while the loader runs (the boot's text lines stay clean): each byte
// is dropped, or has one bit flipped, with the given chance per million bytes, drawn from `seed`
// so that a run can be repeated exactly.
struct LineNoise {
    uint64_t seed = 1;
    uint32_t flipPerMillion = 0;
    uint32_t dropPerMillion = 0;
    bool toPc = true;    // on what the phone sends
    bool fromPc = true;  // on what the phone receives
};

struct SimFaults {
    std::vector<uint8_t> noise;  // sent before the first 0x81 each time the boot ROM starts
    Trigger noOk;                // "AT\r" gets its echo but no "OK" line
    BlockTrigger corruptCrc;     // that block sent by the phone carries a wrong CRC (first send)
    // That block sent again, same number, after the PC's ACK, as if the ACK had been lost; the
    // phone then waits for the answer to it. For the last block the repeat comes where the PC
    // expects the result byte.
    BlockTrigger duplicateBlock;
    BlockTrigger nakBlock;  // that block received is answered with nakCount NAKs first
    uint32_t nakCount = 1;
    uint8_t nakByte = BYTE_NAK;  // BYTE_NAK, BYTE_NAK_CRC or BYTE_NAK_SHORT
    BlockTrigger abortBlock;     // 0x14 instead of that block (sending) or its answer (receiving)
    // Bytes are counted from the PC's 0x7E of the current connection (noise and 0x81 excluded),
    // or, when countFrom names an opcode, from the first frame with that opcode.
    uint8_t countFrom = 0;
    std::optional<uint64_t> silenceAfter;  // then nothing is sent for silenceMs (0: for good),
    uint32_t silenceMs = 5000;             // after which the phone restarts its boot ROM
    std::optional<uint64_t> hangUpAfter;   // then the pty is closed: the line hangs up
    std::vector<ResultFault> results;
    std::optional<uint8_t> refuseSpeed;  // CMD_SET_SPEED answered with this (speed unchanged)
    bool refuseSpeedRepeat = false;
    bool failOnSectorViolation = false;  // CMD_WRITE's result becomes RESULT_SECTOR
    std::optional<LineNoise> lineNoise;  // events: Fault "noise_flip" / "noise_drop"
    CancelOverrun bytesAfterCancel;
    LateAck lateAck;
    UnknownAnswer unknownAnswer;
    // The loader answers a CAN in a transfer this long after it read it (0: at once), as one that
    // first finishes the flash write it has under way; bytes from the PC pile up meanwhile.
    // Event: Fault "slow_cancel" with the delay.
    uint32_t cancelAnswerMs = 0;
    FlashFlip flashFlip;
    // A line that cannot carry the faster speeds: while the phone's line runs above this speed
    // (bit/s), every block frame on it is garbled, whichever way it goes and however often it is
    // sent again. A block the phone sends reaches the PC with a payload bit flipped (its CRC no
    // longer matches); a block the PC sends reaches the phone so, and is answered with
    // BYTE_NAK_CRC and not stored. Command frames, result bytes and the lone ACK, NAK and CAN
    // bytes stay whole, so a PC can still switch the speed down. Event: Fault "garble" per block
    // frame, with the speed.
    std::optional<uint32_t> garbleAbove;
    // With garbleAbove: the first block number it garbles in each transfer (the earlier blocks
    // pass whole), as a line that starts failing mid-transfer.
    uint32_t garbleFromBlock = 1;
    // A loader whose line cannot make the faster speeds: every CMD_SET_SPEED above this speed
    // (bit/s) is answered with RESULT_SPEED_REFUSED and the speed stays; slower ones are taken.
    // Unlike refuseSpeed it holds for every request and every connection. Event: Fault
    // "refuse_speed" with the speed asked for.
    std::optional<uint32_t> refuseSpeedAbove;
    // A block received that is longer than the block size the loader accepted (CMD_SET_BLOCK,
    // 1024 until then) is refused: Protocol event, 0x14 instead of its ACK, then the result
    // RESULT_BLOCK_TOO_LONG. Without it such a block is stored, with a Protocol event.
    bool refuseLongBlocks = false;
};

struct SimConfig {
    uint64_t seed = 1;        // flash contents when no image file is given
    std::string flashImage1;  // loaded into window 1 / 2 when not empty
    std::string flashImage2;
    std::string resourceFile;         // when set, the uploaded loader is checked against its image
    bool pacing = false;              // send and take bytes at the current speed (10 bits a byte)
    uint32_t latencyMs = 0;           // deliver the phone's bytes in chunks every L ms (0: at once)
    uint32_t bootIntervalMs = 100;    // 0x81 period
    uint32_t bootWatchdogMs = 10000;  // boot ROM download mode idle this long: start again
    uint32_t transferTimeoutMs = 10000;  // wait for the PC inside a transfer
    uint32_t byteTimeoutMs = 1000;       // wait for the rest of a frame or block
    SimFaults faults;
    std::string eventLog;  // JSON lines file (truncated at Start) when not empty
    // The exit frame is checked like any other frame: bytes of it that come at another speed
    // than the phone's are a SpeedMismatch even when the PC's side was at the phone's speed
    // until the phone's last answer. For a line whose far end is a real adapter (a QEMU guest's),
    // where the simulator reads the bytes as soon as the adapter hands them over; a PC that
    // restores its port before the adapter has sent the frame shows here.
    bool checkExitSpeed = false;
};

// ---- Events --------------------------------------------------------------------------------
enum class EventKind {
    Started,          // text: device path
    Noise,            // bytes: the noise sent
    Handshake,        // 0x7E taken
    AtLine,           // text: the line; ok: answered with the expected reply
    Speed,            // value: the phone's new speed
    SpeedMismatch,    // value: the PC's speed, expected: the phone's, text: where, number: byte
    SRecord,          // number: line index, text: the line, ok: '.', detail: why not
    LoaderImage,      // bytes: the image, ok: matches the resource file (or no file given)
    Frame,            // bytes: the frame, opcode, arg1, arg2
    Result,           // opcode, value: the result byte sent
    BlockReceived,    // opcode, number, length, address, ok: CRC good, value: answer byte
    BlockSent,        // opcode, number, length, address, value: answer byte from the PC
    SectorViolation,  // address, length, expected: room to the boundary
    Fault,            // text: which fault fired
    Exit,             // CMD_EXIT: back to the boot ROM
    HangUp,           // the pty was closed by the hang-up fault
    Protocol,         // text: something the PC did that the phone did not expect
    Stopped,
};
const char* EventKindName(EventKind kind);

struct Event {
    EventKind kind = EventKind::Started;
    int64_t timeMs = 0;  // since Start
    int64_t timeUs = 0;  // the same in microseconds
    // Block events: the PC's turnaround in microseconds (see Line::AnswerDelay), -1 when not
    // known. BlockSent: from the block's last byte to the PC's answer; BlockReceived: from the
    // phone's answer before it (its ACK or NAK, or the ACK that opened the transfer) to the
    // block's lead byte.
    int64_t delayUs = -1;
    uint8_t opcode = 0;
    uint32_t arg1 = 0;
    uint32_t arg2 = 0;
    uint32_t number = 0;
    uint32_t length = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    uint32_t expected = 0;
    bool ok = true;
    std::string text;
    std::string detail;
    std::vector<uint8_t> bytes;
};
std::string EventToJson(const Event& e);  // one line, no newline

struct SectorViolation {
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t room = 0;
};
// The PC's side of the line was not at the phone's speed when a byte arrived. One is recorded
// for the first byte of each run of such bytes (a new one when the place or a speed changes).
struct SpeedMismatch {
    std::string where;      // what the phone was reading: "AT command", "block", ...
    uint32_t expected = 0;  // the phone's speed
    uint32_t actual = 0;    // the PC's speed as the pty shows it
    uint64_t byte = 0;      // which byte from the PC since the boot ROM started, from 1
};

// ---- The simulator -------------------------------------------------------------------------
class EventLog;
class PhoneStore;

class Simulator {
public:
    explicit Simulator(SimConfig config = {});
    ~Simulator();  // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Loads the flash, opens the pty, starts the phone's thread. False with *error on failure.
    bool Start(std::string* error = nullptr);
    void Stop();           // ends the thread and closes the pty; safe to call twice
    bool Running() const;  // false after Stop, or after the hang-up fault closed the line
    const std::string& DevicePath() const { return devicePath_; }

    // Flash access, safe while the phone runs.
    std::vector<uint8_t> ReadFlash(uint32_t address, uint32_t length) const;
    void WriteFlash(uint32_t address, const std::vector<uint8_t>& data);
    bool SaveFlash(int window, const std::string& path, std::string* error) const;

    std::vector<uint8_t> LoaderImage() const;           // last complete S-record upload
    std::vector<std::vector<uint8_t>> Uploads() const;  // CMD_UPLOAD payloads, in order
    std::vector<SectorViolation> Violations() const;
    std::vector<SpeedMismatch> SpeedMismatches() const;
    uint32_t PhoneSpeed() const;

    std::vector<Event> Events() const;
    size_t EventCount() const;
    // First event at index >= from that matches, waiting up to timeout for it to happen.
    std::optional<Event> WaitFor(const std::function<bool(const Event&)>& match,
                                 std::chrono::milliseconds timeout, size_t from = 0) const;
    std::optional<Event> WaitForKind(EventKind kind, std::chrono::milliseconds timeout,
                                     size_t from = 0) const;

    struct Impl;  // the running phone; public only so the implementation file can name it

private:
    SimConfig config_;
    std::string devicePath_;
    // What outlives a run: the flash and what the phone recorded, readable after Stop.
    std::unique_ptr<PhoneStore> store_;
    std::unique_ptr<EventLog> log_;
    std::unique_ptr<Impl> impl_;  // from Start to Stop
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace quorlan::sim
