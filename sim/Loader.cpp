// The loader's command loop.
#include "Loader.h"

#include "BlockTransfer.h"
#include "Phone.h"

namespace quorlan::sim {

using namespace std::chrono_literals;

namespace {

// Reads four bytes as a little-endian 32-bit value: 01 02 00 00 gives 0x201, or 513. The last byte
// is cast to uint32_t before its shift, so a value of 0x80 or more lands in bit 31 without passing
// through a signed int.
uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// These are the only speeds SET_SPEED takes. Any other value, 0 included, gets
// RESULT_BAD_ARGUMENT, unless a refuse-speed fault puts another result in its place.
bool SpeedSupported(uint32_t speed) {
    switch (speed) {
        case 9600:
        case 19200:
        case 38400:
        case 57600:
        case 115200:
        case 230400:
        case 460800:
        case 921600:
            return true;
        default:
            return false;
    }
}

// The block frame's length field has 16 bits.
constexpr uint32_t kMaxBlockSize = 0xFFFF;

// A frame is its length byte N, then N bytes: the opcode and none, one or two arguments.
bool FrameLengthKnown(uint8_t n) {
    // N is 1 + 4k for k four-byte arguments, so only 1, 5 and 9 fit an opcode followed by zero,
    // one or two arguments.
    return n == 1 || n == 5 || n == 9;
}

}  // namespace

// The fault plan is told the loader runs for exactly as long as this object lives. The destructor
// clears the flag, also when an Unwind leaves Run.
Loader::Loader(Phone& phone) : phone_(phone) {
    phone_.faults.SetLoaderRunning(true);
}

Loader::~Loader() {
    phone_.faults.SetLoaderRunning(false);
}

// The fault plan sees the opcode and the first argument of the frame being answered, and may swap
// the value. The swapped byte is the one sent, logged and returned, so callers act on what the PC
// actually got.
uint8_t Loader::SendResult(uint8_t op, uint8_t value) {
    value = phone_.faults.ResultByte(op, frameArg1_, value);
    phone_.SendByte(value);
    Event e;
    e.kind = EventKind::Result;
    e.opcode = op;
    e.value = value;
    phone_.log.Record(std::move(e));
    return value;
}

void Loader::Run() {
    Line& line = phone_.line;
    for (;;) {
        phone_.reading = "loader command";
        // There is no deadline here: between commands the loader waits until the PC speaks, or
        // until a stop request or fault unwinds it.
        uint8_t n = line.ReadByteForever();
        std::vector<uint8_t> frame{n};
        if (!FrameLengthKnown(n)) {
            // Unknown length: drop what follows it until the line is quiet.
            while (auto b = line.ReadByteWithin(100))
                frame.push_back(*b);
            Event e;
            e.kind = EventKind::Protocol;
            e.text = "frame length " + std::to_string(n);
            e.bytes = frame;
            phone_.log.Record(std::move(e));
            // No opcode was read, so the result goes out as the answer to opcode 0.
            SendResult(0, RESULT_BAD_ARGUMENT);
            continue;
        }
        bool cut = false;
        // Each byte gets its own byteTimeoutMs. A frame cut short is logged but never answered,
        // and the bytes read so far are dropped, so the next byte that arrives is taken as a new
        // length byte.
        for (int i = 0; i < n; ++i) {
            auto b = line.ReadByteWithin(phone_.config.byteTimeoutMs);
            if (!b) {
                cut = true;
                break;
            }
            frame.push_back(*b);
        }
        if (cut) {
            Event e;
            e.kind = EventKind::Protocol;
            e.text = "frame cut short";
            e.bytes = frame;
            phone_.log.Record(std::move(e));
            continue;
        }
        Event e;
        e.kind = EventKind::Frame;
        e.opcode = frame[1];
        // Here n is 1, 5 or 9, and the frame holds n + 1 bytes. frame[0] is the length and
        // frame[1] the opcode, so arg1 is frame[2..5] and arg2 is frame[6..9].
        e.arg1 = n >= 5 ? Le32(&frame[2]) : 0;
        e.arg2 = n >= 9 ? Le32(&frame[6]) : 0;
        e.bytes = frame;
        const uint8_t op = e.opcode;
        // The opcode and arguments are copied out before the event is moved into the log.
        const uint32_t a1 = e.arg1, a2 = e.arg2;
        // SendResult hands this argument to the fault plan when it answers this frame.
        frameArg1_ = a1;
        phone_.log.Record(std::move(e));
        // FrameSeen may fire a silence or hang-up fault. Act throws it as Unwind before the
        // command runs.
        phone_.Act(phone_.faults.FrameSeen(op));
        // Arguments are sent only when nonzero, so a 0 on the line means the PC got it wrong.
        if ((n >= 5 && a1 == 0) || (n == 9 && a2 == 0)) {
            phone_.log.Note(EventKind::Protocol, "an argument of value 0 was sent");
        }
        switch (op) {
            case OP_EXIT:
                // The exit frame is the only command sent no result byte. Drain then lets what is
                // queued go out, for up to 2 s, before control returns to the boot ROM.
                phone_.ExitFrameTaken(frame.size());
                phone_.log.Note(EventKind::Exit, "back to the boot ROM");
                line.Drain(2s);
                return;
            case OP_SET_SPEED:
                SetSpeed(a1);
                break;
            case OP_SET_BLOCK:
                SetBlockSize(a1);
                break;
            case OP_MODE:
                // The mode is only checked, never stored.
                SendResult(op, (a1 == MODE_IDLE || a1 == MODE_DUMP || a1 == MODE_FLASH)
                                   ? RESULT_OK
                                   : RESULT_BAD_ARGUMENT);
                break;
            case OP_READ:
                Read(a1, a2);
                break;
            case OP_WRITE:
                Write(a1, a2);
                break;
            case OP_UPLOAD:
                Upload(a1);
                break;
            default:
                SendResult(op, RESULT_UNKNOWN_OPCODE);
                break;
        }
    }
}

// A size answered with anything but 0 (a result fault included) is not taken: the loader keeps
// the size it had.
void Loader::SetBlockSize(uint32_t requested) {
    // Only 1..65535 is valid: 0 or 65536 gets BAD_ARGUMENT, and blockSize_ stays as it was.
    const bool valid = requested >= 1 && requested <= kMaxBlockSize;
    if (SendResult(OP_SET_BLOCK, valid ? RESULT_OK : RESULT_BAD_ARGUMENT) == RESULT_OK && valid)
        blockSize_ = requested;
}

void Loader::SetSpeed(uint32_t requested) {
    uint8_t value = SpeedSupported(requested) ? RESULT_OK : RESULT_BAD_ARGUMENT;
    if (auto refused = phone_.faults.FireRefuseSpeed(requested))
        value = *refused;
    if (SendResult(OP_SET_SPEED, value) == RESULT_OK) {
        phone_.line.Drain(2s);  // the result byte still goes out at the old speed
        // The phone switches only after the drain, so the OK byte reaches the PC at the speed it
        // was asked at.
        phone_.SetSpeed(requested);
    }
}

void Loader::Read(uint32_t address, uint32_t length) {
    BlockTransfer transfer(phone_, OP_READ, blockSize_);
    // AwaitOpeningAck gives a result only when the opening handshake fails. That result is sent,
    // and nothing is read from flash.
    if (auto result = transfer.AwaitOpeningAck()) {
        SendResult(OP_READ, *result);
        return;
    }
    uint32_t offset = 0;
    // The range is checked only after the opening ack, so a bad address is refused through the
    // transfer before the BAD_ADDRESS result.
    if (!FlashModel::Locate(address, length, &offset)) {
        transfer.Refuse();
        SendResult(OP_READ, RESULT_BAD_ADDRESS);
        return;
    }
    PhoneStore& store = phone_.store;
    // The flash is read block by block as the transfer asks for it, and the transfer's return
    // value becomes the result byte.
    SendResult(OP_READ, transfer.Send(address, length, [&store](uint32_t at, uint32_t n) {
        return store.ReadFlash(at, n);
    }));
}

void Loader::Write(uint32_t address, uint32_t length) {
    uint32_t offset = 0;
    // Unlike Read, the range is checked before any transfer. Locate returns the window number (0
    // when out of range) and sets offset to the position inside it, which SectorRoom uses.
    const int window = FlashModel::Locate(address, length, &offset);
    if (!window) {
        SendResult(OP_WRITE, RESULT_BAD_ADDRESS);
        return;
    }
    bool violated = false;
    auto sink = [&](uint32_t pos, const uint8_t* data, uint32_t n) {
        // The flash takes a block within one sector; one that crosses is written all the same
        // but recorded, for the PC's block size to be checked against the sector layout.
        const uint32_t room = FlashModel::SectorRoom(window, offset + pos);
        // For example, a 1024-byte block with 256 bytes left in its sector is recorded with length
        // 1024 and expected 256.
        if (n > room) {
            violated = true;
            phone_.store.AddViolation({address + pos, n, room});
            Event v;
            v.kind = EventKind::SectorViolation;
            v.address = address + pos;
            v.length = n;
            v.expected = room;
            phone_.log.Record(std::move(v));
        }
        // The fault names the flash address of the byte to flip, so subtracting the block's
        // address indexes the copy: a block at 0x1000 with a flip at 0x1003 changes stored[3]. The
        // PC's data itself is left untouched.
        if (auto at = phone_.faults.FireFlashFlip(address + pos, n, pos)) {
            std::vector<uint8_t> stored(data, data + n);
            stored[*at - (address + pos)] ^= phone_.faults.Faults().flashFlip.mask;
            phone_.store.WriteFlash(address + pos, stored.data(), n);
        } else {
            phone_.store.WriteFlash(address + pos, data, n);
        }
    };
    uint8_t result = BlockTransfer(phone_, OP_WRITE, blockSize_).Receive(length, address, sink);
    // A crossed sector fails the write only when failOnSectorViolation is set, and only over an
    // otherwise OK result. The data has been written either way.
    if (result == RESULT_OK && violated && phone_.faults.Faults().failOnSectorViolation)
        result = RESULT_SECTOR;
    SendResult(OP_WRITE, result);
}

void Loader::Upload(uint32_t length) {
    std::vector<uint8_t> upload;
    // The position is ignored: blocks are appended in the order they arrive.
    auto sink = [&upload](uint32_t, const uint8_t* data, uint32_t n) {
        upload.insert(upload.end(), data, data + n);
    };
    uint8_t result = BlockTransfer(phone_, OP_UPLOAD, blockSize_).Receive(length, 0, sink);
    if (result == RESULT_OK) {
        const auto& res = phone_.resource;
        // Without a resource there is no check and no note. The note counts uploads from 1.
        bool match =
            res && uploadIndex_ < res->blocks.size() && res->blocks[uploadIndex_] == upload;
        if (res && !match) {
            phone_.log.Note(EventKind::Protocol, "upload " + std::to_string(uploadIndex_ + 1) +
                                                     " differs from the resource file's block");
        }
        // The index advances only on an OK upload, match or not, so after a failed upload the same
        // resource block is expected again.
        ++uploadIndex_;
        phone_.store.AddUpload(std::move(upload));
    }
    SendResult(OP_UPLOAD, result);
}

}  // namespace quorlan::sim
