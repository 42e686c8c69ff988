// CRC-16 blocks both ways.
#include "BlockTransfer.h"

#include <algorithm>

#include "Phone.h"

namespace quorlan::sim {

namespace {
// Sent with no answer yet in a BlockSent event: outside the byte range on purpose.
constexpr uint32_t kNoAnswer = 0x100;
// What a corrupted CRC is XORed with: changes both of its bytes.
constexpr uint16_t kCrcDamage = 0x5A5A;
// A block frame's lead, number and length come before its payload.
constexpr size_t kFrameHead = 5;
// The bit a garbling line flips in a block frame's first byte after its head.
constexpr uint8_t kGarbleBit = 0x10;

int64_t DelayUs(Line::Clock::duration d) {
    return d.count() < 0 ? -1 : std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

bool IsNak(uint8_t b) {
    return b == BYTE_NAK || b == BYTE_NAK_CRC || b == BYTE_NAK_SHORT;
}

std::vector<uint8_t> BlockFrame(uint32_t number, const std::vector<uint8_t>& data, bool corrupt) {
    std::vector<uint8_t> f;
    f.reserve(data.size() + 7);
    uint16_t crc = Crc16(data.data(), data.size());
    if (corrupt)
        crc ^= kCrcDamage;
    f.push_back(BYTE_LEAD);
    f.push_back(number & 0xFF);
    f.push_back((number >> 8) & 0xFF);
    f.push_back(data.size() & 0xFF);
    f.push_back((data.size() >> 8) & 0xFF);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(crc & 0xFF);
    f.push_back(crc >> 8);
    return f;
}
}  // namespace

std::optional<uint8_t> BlockTransfer::AwaitOpeningAck() {
    phone_.reading = "transfer opening";
    for (;;) {
        auto b = phone_.line.ReadByteWithin(phone_.config.transferTimeoutMs);
        if (!b) {
            phone_.log.Note(EventKind::Protocol, "no ACK to open the read");
            return RESULT_TIMEOUT;
        }
        if (*b == BYTE_ACK)
            return std::nullopt;
        if (*b == BYTE_CAN)
            return RESULT_CANCELLED;
    }
}

void BlockTransfer::Refuse() {
    phone_.SendByte(BYTE_ABORT);
}

bool BlockTransfer::SendBlockFrame(uint32_t number, const std::vector<uint8_t>& data,
                                   bool corrupt) {
    std::vector<uint8_t> f = BlockFrame(number, data, corrupt);
    const bool garbled = phone_.faults.FireGarble(op_, number, phone_.line.Speed());
    if (garbled)
        f[kFrameHead] ^= kGarbleBit;  // the first payload byte, or the CRC's low byte
    phone_.Send(f.data(), f.size());
    return garbled;
}

uint8_t BlockTransfer::Send(uint32_t address, uint32_t length, const Source& source) {
    FaultPlan& faults = phone_.faults;
    phone_.reading = "block answer";
    uint32_t number = 1;
    for (uint32_t pos = 0; pos < length; ++number) {
        uint32_t n = std::min(blockSize_, length - pos);
        const bool last = pos + n >= length;
        std::vector<uint8_t> data = source(address + pos, n);
        if (faults.FireBlock(BlockFault::Abort, op_, number, last)) {
            phone_.SendByte(BYTE_ABORT);
            return RESULT_ABORTED;
        }
        bool corrupt = faults.FireBlock(BlockFault::CorruptCrc, op_, number, last);
        bool duplicated = false;
        bool garbled = SendBlockFrame(number, data, corrupt);
        for (;;) {
            auto ans = phone_.line.ReadByteWithin(phone_.config.transferTimeoutMs);
            Event e;
            e.kind = EventKind::BlockSent;
            e.opcode = op_;
            e.number = number;
            e.length = n;
            e.address = address + pos;
            e.ok = !corrupt && !garbled;
            e.value = ans ? *ans : kNoAnswer;
            if (ans)
                e.delayUs = DelayUs(phone_.line.AnswerDelay());
            if (corrupt)
                e.detail = "CRC corrupted";
            else if (garbled)
                e.detail = "garbled on the line";
            if (duplicated)
                e.detail = "sent again with the same number";
            phone_.log.Record(std::move(e));
            corrupt = false;
            if (!ans) {
                phone_.log.Note(EventKind::Protocol,
                                "no answer to block " + std::to_string(number));
                return RESULT_TIMEOUT;
            }
            if (*ans == BYTE_ACK) {
                if (!duplicated && faults.FireBlock(BlockFault::Duplicate, op_, number, last)) {
                    duplicated = true;  // as if the PC's ACK had been lost
                    garbled = SendBlockFrame(number, data, false);
                    continue;
                }
                break;
            }
            if (IsNak(*ans)) {
                garbled = SendBlockFrame(number, data, false);
                continue;
            }
            if (*ans == BYTE_CAN) {
                SendBytesAfterCancel(address, length, pos, number, data, source);
                AnswerCancelLate();
                return RESULT_CANCELLED;
            }
            // Anything else is not an answer: keep waiting.
        }
        pos += n;
    }
    return RESULT_OK;
}

// A phone that sends the next block without waiting for the answer has part of it on the wire
// when the CAN arrives; the PC must not take those bytes for the result.
void BlockTransfer::SendBytesAfterCancel(uint32_t address, uint32_t length, uint32_t pos,
                                         uint32_t number, const std::vector<uint8_t>& data,
                                         const Source& source) {
    if (!phone_.faults.Faults().bytesAfterCancel.enabled)
        return;
    std::vector<uint8_t> frame;
    const uint32_t next = pos + static_cast<uint32_t>(data.size());
    if (next < length) {
        const uint32_t n = std::min(blockSize_, length - next);
        frame = BlockFrame(number + 1, source(address + next, n), false);
    } else {
        frame = BlockFrame(number, data, false);
    }
    auto count =
        phone_.faults.FireBytesAfterCancel(op_, number, static_cast<uint32_t>(frame.size()));
    if (count)
        phone_.Send(frame.data(), *count);
}

BlockTransfer::BlockIn BlockTransfer::ReadBlockBody() {
    BlockIn b;
    const uint32_t limit = phone_.config.byteTimeoutMs;
    uint8_t head[4];
    for (auto& h : head) {
        auto v = phone_.line.ReadByteWithin(limit);
        if (!v)
            return b;
        h = *v;
    }
    b.number = head[0] | (head[1] << 8);
    uint16_t len = head[2] | (head[3] << 8);
    b.payload.reserve(len);
    for (uint32_t i = 0; i < len + 2u; ++i) {
        auto v = phone_.line.ReadByteWithin(limit);
        if (!v)
            return b;
        b.payload.push_back(*v);
    }
    b.crc = b.payload[len] | (b.payload[len + 1] << 8);
    b.payload.resize(len);
    b.complete = true;
    return b;
}

// The slow-cancel fault: the loader finishes what it has under way (a flash write) before it
// answers the CAN; what the PC sends meanwhile waits unread.
void BlockTransfer::AnswerCancelLate() {
    if (const uint32_t ms = phone_.faults.CancelAnswerMs(op_); ms != 0)
        phone_.line.Idle(Line::Clock::now() + std::chrono::milliseconds(ms));
}

// The late-ACK fault: the phone is busy before it opens the transfer, and what the PC sent
// meanwhile is read as the transfer's first bytes.
void BlockTransfer::OpenLate(uint32_t delayMs) {
    phone_.line.Idle(Line::Clock::now() + std::chrono::milliseconds(delayMs));
    Event e;
    e.kind = EventKind::Protocol;
    e.bytes = phone_.line.Waiting();
    if (e.bytes.empty())
        return;
    e.text = std::to_string(e.bytes.size()) +
             " bytes before the phone's ACK: taken as the start of the data";
    phone_.log.Record(std::move(e));
}

uint8_t BlockTransfer::Receive(uint32_t length, uint32_t eventBase, const Sink& sink) {
    FaultPlan& faults = phone_.faults;
    phone_.reading = "block";
    if (auto delay = faults.FireLateAck(op_))
        OpenLate(*delay);
    phone_.SendByte(BYTE_ACK);
    uint32_t expected = 1;
    uint32_t got = 0;
    uint32_t naksLeft = 0;
    bool stray = false;  // inside a run of bytes that are not a lead
    while (got < length) {
        auto lead = phone_.line.ReadByteWithin(phone_.config.transferTimeoutMs);
        if (!lead) {
            phone_.log.Note(EventKind::Protocol, "no block within the transfer time-out");
            return RESULT_TIMEOUT;
        }
        if (*lead == BYTE_CAN) {
            phone_.log.Note(EventKind::Protocol, "CAN from the PC");
            AnswerCancelLate();
            return RESULT_CANCELLED;
        }
        if (*lead != BYTE_LEAD) {
            // Skipped until a lead comes; one event for the run.
            if (!stray) {
                Event e;
                e.kind = EventKind::Protocol;
                e.text = "not a block lead: 0x" + HexNumber(*lead);
                e.bytes = {*lead};
                phone_.log.Record(std::move(e));
            }
            stray = true;
            continue;
        }
        stray = false;
        const int64_t leadDelayUs = DelayUs(phone_.line.AnswerDelay());
        BlockIn b = ReadBlockBody();
        Event e;
        e.delayUs = leadDelayUs;
        e.kind = EventKind::BlockReceived;
        e.opcode = op_;
        e.number = b.number;
        e.length = static_cast<uint32_t>(b.payload.size());
        e.address = eventBase + got;
        auto answer = [&](uint8_t byte, bool ok, std::string detail) {
            e.ok = ok;
            e.value = byte;
            e.detail = std::move(detail);
            phone_.log.Record(std::move(e));
            phone_.SendByte(byte);
        };
        if (!b.complete) {
            answer(BYTE_NAK_SHORT, false, "cut short");
            continue;
        }
        if (faults.FireGarble(op_, b.number, phone_.line.Speed())) {
            if (b.payload.empty())
                b.crc ^= kGarbleBit;
            else
                b.payload[0] ^= kGarbleBit;
        }
        uint16_t crc = Crc16(b.payload.data(), b.payload.size());
        if (crc != b.crc) {
            answer(BYTE_NAK_CRC, false, "CRC " + HexNumber(b.crc) + " != " + HexNumber(crc));
            continue;
        }
        // The PC did not get the ACK of the block before and sent it again.
        if (expected > 1 && b.number == static_cast<uint16_t>(expected - 1)) {
            answer(BYTE_ACK, true, "repeat of the block before: not stored again");
            continue;
        }
        if (b.number != static_cast<uint16_t>(expected)) {
            answer(BYTE_NAK, false, "expected block " + std::to_string(expected));
            continue;
        }
        uint32_t n = static_cast<uint32_t>(b.payload.size());
        const bool last = got + n >= length;
        if (naksLeft == 0 && faults.FireBlock(BlockFault::Nak, op_, expected, last))
            naksLeft = faults.Faults().nakCount;
        if (naksLeft > 0) {
            --naksLeft;
            answer(faults.Faults().nakByte, true, "NAK by fault");
            continue;
        }
        if (faults.FireBlock(BlockFault::Abort, op_, expected, last)) {
            answer(BYTE_ABORT, true, {});
            return RESULT_ABORTED;
        }
        if (auto count = faults.FireUnknownAnswer(op_, expected, last)) {
            // Not stored: the PC gets no ACK for it and sends it again or cancels.
            const uint8_t value = faults.Faults().unknownAnswer.value;
            e.ok = true;
            e.value = value;
            e.detail = std::to_string(*count) + " unknown bytes by fault";
            phone_.log.Record(std::move(e));
            const std::vector<uint8_t> junk(*count, value);
            phone_.Send(junk.data(), junk.size());
            continue;
        }
        if (n > blockSize_) {
            phone_.log.Note(EventKind::Protocol, "block longer than the block size",
                            std::to_string(n) + " > " + std::to_string(blockSize_));
            if (faults.Faults().refuseLongBlocks) {
                answer(BYTE_ABORT, false, "longer than the block size");
                return RESULT_BLOCK_TOO_LONG;
            }
        }
        if (n > length - got) {
            phone_.log.Note(EventKind::Protocol, "block runs past the announced length");
            n = length - got;
        }
        sink(got, b.payload.data(), n);
        answer(BYTE_ACK, true, {});
        got += n;
        ++expected;
    }
    return RESULT_OK;
}

}  // namespace quorlan::sim
