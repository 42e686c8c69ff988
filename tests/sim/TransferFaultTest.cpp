// Faults of the block transfer and the loader as the phone's side shows them: the bytes on the
// line (read by the test-side PC) and the phone's event log.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "SimFixture.h"

namespace quorlan::simtest {
namespace {

std::vector<sim::Event> FaultsNamed(const Simulator& s, const std::string& name) {
    std::vector<sim::Event> out;
    for (const auto& e : s.Events()) {
        if (e.kind == EventKind::Fault && e.text == name)
            out.push_back(e);
    }
    return out;
}

std::vector<sim::Event> OfKind(const Simulator& s, EventKind kind) {
    std::vector<sim::Event> out;
    for (const auto& e : s.Events()) {
        if (e.kind == kind)
            out.push_back(e);
    }
    return out;
}

Bytes Join(const std::vector<Block>& blocks) {
    Bytes out;
    for (const auto& b : blocks)
        out.insert(out.end(), b.payload.begin(), b.payload.end());
    return out;
}

// The last block of every read comes again, same number, where the PC expects the result byte;
// the phone waits for its answer and only then sends the result.
TEST_F(SimTest, LastBlockOfEveryReadIsSentAgainBeforeTheResult) {
    SimConfig cfg;
    cfg.faults.duplicateBlock = {true, sim::LAST_BLOCK, sim::OP_READ, true};
    StartSim(cfg);
    ASSERT_TRUE(Boot());
    struct Region {
        uint32_t address, length;
        uint16_t last;
    } regions[] = {{0x1000000, 3000, 3}, {0x2500000, 2048, 2}};
    for (const auto& r : regions) {
        std::vector<Block> blocks;
        // The PC's read ends with its ACK of the last block: the next byte is the repeat's lead.
        EXPECT_EQ(ReadRange(r.address, r.length, blocks), sim::BYTE_LEAD);
        ASSERT_EQ(blocks.size(), r.last);
        auto again = ReadBlockBody();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->number, r.last);
        EXPECT_TRUE(again->crcOk);
        EXPECT_EQ(again->payload, blocks.back().payload);
        pc_.WriteByte(sim::BYTE_ACK);
        EXPECT_EQ(pc_.ReadByte(), sim::RESULT_OK);
        EXPECT_EQ(Join(blocks), sim_->ReadFlash(r.address, r.length));
    }
    std::vector<uint32_t> fired, resent;
    for (const auto& e : FaultsNamed(*sim_, "duplicate_block"))
        fired.push_back(e.number);
    for (const auto& e : OfKind(*sim_, EventKind::BlockSent)) {
        if (e.detail == "sent again with the same number")
            resent.push_back(e.number);
    }
    EXPECT_EQ(fired, (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(resent, (std::vector<uint32_t>{3, 2}));
}

// After the PC's CAN, bytes of the frame the phone would have sent next still arrive, then the
// result byte.
TEST_F(SimTest, BytesAfterCancelComeBeforeTheResult) {
    struct Case {
        const char* name;
        uint16_t cancelAt;  // the block answered with CAN
        uint32_t bytes;     // configured
        uint16_t frameOf;   // the block whose frame they start
        size_t expected;    // bytes that arrive
    } cases[] = {{"the next block's start", 2, 10, 3, 10},
                 {"the last block again", 3, 10, 3, 10},
                 {"cut to the frame", 2, 5000, 3, 952 + 7}};
    SimConfig cfg;
    cfg.faults.bytesAfterCancel = {true, 0, true};
    const uint32_t address = 0x1000000, length = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cfg.faults.bytesAfterCancel.bytes = c.bytes;
        StartSim(cfg);
        ASSERT_TRUE(Boot());
        const size_t from = sim_->EventCount();
        pc_.Write(Frame(sim::OP_READ, address, length));
        pc_.WriteByte(sim::BYTE_ACK);
        for (uint16_t k = 1;; ++k) {
            ASSERT_EQ(pc_.ReadByte(), sim::BYTE_LEAD);
            auto b = ReadBlockBody();
            ASSERT_TRUE(b);
            ASSERT_EQ(b->number, k);
            if (k == c.cancelAt) {
                pc_.WriteByte(sim::BYTE_CAN);
                break;
            }
            pc_.WriteByte(sim::BYTE_ACK);
        }
        const uint32_t at = 1024u * (c.frameOf - 1);
        Bytes frame =
            BlockFrame(c.frameOf, sim_->ReadFlash(address + at, std::min(1024u, length - at)));
        frame.resize(c.expected);
        EXPECT_EQ(pc_.Read(c.expected), frame);
        EXPECT_EQ(pc_.ReadByte(), sim::RESULT_CANCELLED);
        EXPECT_FALSE(pc_.ReadByte(200ms)) << "more than the result byte";
        auto fired = sim_->WaitFor(
            [](const sim::Event& e) {
                return e.kind == EventKind::Fault && e.text == "bytes_after_cancel";
            },
            100ms, from);
        ASSERT_TRUE(fired);
        EXPECT_EQ(fired->number, c.cancelAt);
        EXPECT_EQ(fired->value, c.expected);
        TearDown();
    }
}

// The phone's ACK that opens a CMD_WRITE comes late. A PC that gave up waiting and sent its next
// command has those bytes read as the transfer's start; a PC that sent its first block early has
// the block stored.
TEST_F(SimTest, LateOpeningAckTakesEarlierBytesAsTheData) {
    SimConfig cfg;
    cfg.faults.lateAck = {true, 500, sim::OP_WRITE, true};
    StartSim(cfg);
    ASSERT_TRUE(Boot());

    const auto t0 = Clock::now();
    pc_.Write(Frame(sim::OP_WRITE, 0x2000000, 100));
    const Bytes mode = Frame(sim::OP_MODE, sim::MODE_IDLE);
    pc_.Write(mode);
    // The late ACK arrives where the PC waits for CMD_MODE's result.
    EXPECT_EQ(pc_.ReadByte(3000ms), sim::BYTE_ACK);
    EXPECT_GE(Clock::now() - t0, 500ms);
    auto early = sim_->WaitFor(
        [](const sim::Event& e) {
            return e.kind == EventKind::Protocol &&
                   e.text.find("before the phone's ACK") != std::string::npos;
        },
        2000ms);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->bytes, mode);
    auto stray = sim_->WaitFor(
        [](const sim::Event& e) {
            return e.kind == EventKind::Protocol && e.text == "not a block lead: 0x5";
        },
        2000ms);
    EXPECT_TRUE(stray);
    // Still inside the transfer: the PC cancels it.
    pc_.WriteByte(sim::BYTE_CAN);
    EXPECT_EQ(pc_.ReadByte(), sim::RESULT_CANCELLED);

    const Bytes data(100, 0x6B);
    pc_.Write(Frame(sim::OP_WRITE, 0x2000000, 100));
    pc_.Write(BlockFrame(1, data));
    EXPECT_EQ(pc_.Read(2, 3000ms), (Bytes{sim::BYTE_ACK, sim::BYTE_ACK}));  // opening, block 1
    EXPECT_EQ(pc_.ReadByte(), sim::RESULT_OK);
    EXPECT_EQ(sim_->ReadFlash(0x2000000, 100), data);
    EXPECT_EQ(FaultsNamed(*sim_, "late_ack").size(), 2u);
}

// A block answered with bytes the PC does not know, from a loader that answers the PC's CAN only
// after it has finished its flash write: the bytes come where the answer is due, the block is not
// stored, the CAN is answered after the delay, and what the PC sent meanwhile is read after it.
TEST_F(SimTest, UnknownAnswerThenACancelAnsweredLate) {
    SimConfig cfg;
    cfg.faults.unknownAnswer = {true, 2, sim::OP_WRITE, 9, 0xFF, false};
    cfg.faults.cancelAnswerMs = 300;
    StartSim(cfg);
    ASSERT_TRUE(Boot());
    const Bytes before = sim_->ReadFlash(0x2000000, 3000);
    const Bytes data(3000, 0x3C);
    pc_.Write(Frame(sim::OP_WRITE, 0x2000000, 3000));
    ASSERT_TRUE(pc_.WaitFor(0x06));
    pc_.Write(BlockFrame(1, Bytes(data.begin(), data.begin() + 1024)));
    EXPECT_EQ(pc_.ReadByte(), 0x06);
    pc_.Write(BlockFrame(2, Bytes(data.begin() + 1024, data.begin() + 2048)));
    EXPECT_EQ(pc_.Read(9), Bytes(9, 0xFF));
    EXPECT_FALSE(pc_.ReadByte(100ms)) << "more than the unknown answer";

    const auto t0 = Clock::now();
    pc_.WriteByte(0x18);
    pc_.Write(Frame(sim::OP_MODE, sim::MODE_IDLE));  // waits while the loader finishes
    EXPECT_EQ(pc_.ReadByte(2000ms), sim::RESULT_CANCELLED);
    EXPECT_GE(Clock::now() - t0, 300ms);
    EXPECT_EQ(pc_.ReadByte(), sim::RESULT_OK) << "the next command out of step";

    Bytes stored = before;
    std::copy(data.begin(), data.begin() + 1024, stored.begin());
    EXPECT_EQ(sim_->ReadFlash(0x2000000, 3000), stored);
    auto fired = FaultsNamed(*sim_, "unknown_answer");
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].number, 2u);
    EXPECT_EQ(fired[0].value, 9u);
    auto slow = FaultsNamed(*sim_, "slow_cancel");
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_EQ(slow[0].value, 300u);
}

// With checkExitSpeed the exit frame is checked like any other: one whose bytes arrive after the
// PC's port went to another speed is a mismatch, even after the phone's last answer.
TEST_F(SimTest, CheckedExitFrameAtAnotherSpeedIsASpeedMismatch) {
    SimConfig cfg;
    cfg.checkExitSpeed = true;
    StartSim(cfg);
    for (const speed_t after : {B115200, B9600}) {
        ASSERT_TRUE(pc_.SetSpeed(B38400));
        ASSERT_TRUE(Boot());
        EXPECT_EQ(Command(sim::OP_MODE, sim::MODE_IDLE), 0);
        const std::size_t from = sim_->EventCount();
        ASSERT_TRUE(pc_.SetSpeed(after));
        pc_.Write(Frame(sim::OP_EXIT));
        ASSERT_TRUE(sim_->WaitForKind(EventKind::Exit, 2000ms, from));
    }
    auto m = sim_->SpeedMismatches();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].where, "loader command");
    EXPECT_EQ(m[0].expected, 115200u);
    EXPECT_EQ(m[0].actual, 9600u);
}

// One byte stored wrong while the result says all is well: only a read-back shows it.
TEST_F(SimTest, FlashStoresOneByteWrongAndAnswersZero) {
    struct Case {
        const char* name;
        std::optional<uint32_t> address;
        uint8_t mask;
        uint32_t offset;  // of the byte stored wrong, into the write
    } cases[] = {{"at an address", 0x2000410, 0x04, 0x410}, {"the first byte", {}, 0x80, 0}};
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig cfg;
        cfg.faults.flashFlip = {true, c.address, c.mask, false};
        StartSim(cfg);
        ASSERT_TRUE(Boot());
        EXPECT_EQ(Send(sim::OP_WRITE, 0x2000000, data, 1024), sim::RESULT_OK);
        Bytes stored = data;
        stored[c.offset] ^= c.mask;
        EXPECT_EQ(sim_->ReadFlash(0x2000000, 3000), stored);
        std::vector<Block> blocks;
        EXPECT_EQ(ReadRange(0x2000000, 3000, blocks), sim::RESULT_OK);
        EXPECT_EQ(Join(blocks), stored);
        auto fired = FaultsNamed(*sim_, "flash_flip");
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0].address, 0x2000000 + c.offset);
        // Once only: a second write is stored as sent.
        EXPECT_EQ(Send(sim::OP_WRITE, 0x2000000, data, 1024), sim::RESULT_OK);
        EXPECT_EQ(sim_->ReadFlash(0x2000000, 3000), data);
        TearDown();
    }
}

// Each byte is checked against the speed the PC's side was at when it arrived: a lone 0x7E, or
// a lone bad frame byte, is seen; each run of mismatched bytes is one record.
TEST_F(SimTest, EverySpeedMismatchIsRecordedWhereItsFirstByteArrived) {
    StartSim();
    ASSERT_TRUE(pc_.SetSpeed(B115200));
    ASSERT_TRUE(TakeOffer());  // the 0x7E at 115200, the boot ROM at 38400
    ASSERT_TRUE(pc_.SetSpeed(B38400));
    ASSERT_TRUE(AtLines());
    ASSERT_TRUE(LoadLoader(false));
    auto m = sim_->SpeedMismatches();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].where, "boot offer");
    EXPECT_EQ(m[0].expected, 38400u);
    EXPECT_EQ(m[0].actual, 115200u);
    EXPECT_EQ(m[0].byte, 1u);

    ASSERT_TRUE(pc_.SetSpeed(B230400));
    EXPECT_EQ(Command(sim::OP_MODE, sim::MODE_IDLE), 0);  // six bytes: one record
    ASSERT_TRUE(pc_.SetSpeed(B115200));
    EXPECT_EQ(Command(sim::OP_MODE, sim::MODE_IDLE), 0);
    ASSERT_TRUE(pc_.SetSpeed(B230400));
    pc_.WriteByte(3);  // no frame has 3 bytes: refused after the line is quiet
    EXPECT_EQ(pc_.ReadByte(), sim::RESULT_BAD_ARGUMENT);
    ASSERT_TRUE(pc_.SetSpeed(B115200));
    EXPECT_EQ(Command(sim::OP_MODE, sim::MODE_IDLE), 0);

    m = sim_->SpeedMismatches();
    ASSERT_EQ(m.size(), 3u);
    for (size_t i : {1, 2}) {
        EXPECT_EQ(m[i].where, "loader command");
        EXPECT_EQ(m[i].expected, 115200u);
        EXPECT_EQ(m[i].actual, 230400u);
    }
    EXPECT_EQ(m[2].byte, m[1].byte + 12);  // after the two six-byte frames
    auto events = OfKind(*sim_, EventKind::SpeedMismatch);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].number, m[2].byte);
    EXPECT_EQ(events[2].text, "loader command");
}

// What a phone on a real line could not tell from a PC at its speed is let through: the PC's
// port echoing offers at its old speed before it is set up (the boot ROM drops them, and drops
// the garbage they would be on a wire), and an exit frame the PC's port changes speed around
// after the phone's last answer. A 0x7E at another speed, or any other frame sent after such a
// change, still counts.
TEST_F(SimTest, EchoedOffersAndTheLastExitFrameAreNoSpeedMismatch) {
    StartSim();
    ASSERT_TRUE(pc_.SetSpeed(B9600));
    ASSERT_TRUE(pc_.WaitFor(0x81));
    pc_.Write(Bytes{0x81, 0x81});
    // Two offers later the boot ROM has read the echo, at 9600.
    pc_.Flush();
    ASSERT_TRUE(pc_.WaitFor(0x81));
    ASSERT_TRUE(pc_.WaitFor(0x81));
    ASSERT_TRUE(TakeOffer());
    auto m = sim_->SpeedMismatches();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].where, "boot offer");
    EXPECT_EQ(m[0].actual, 9600u);
    EXPECT_EQ(m[0].byte, 3u);  // the 0x7E, after the two echoed offers

    ASSERT_TRUE(pc_.SetSpeed(B38400));
    ASSERT_TRUE(AtLines());
    ASSERT_TRUE(LoadLoader(false));
    EXPECT_EQ(Command(sim::OP_MODE, sim::MODE_IDLE), 0);
    ASSERT_TRUE(pc_.SetSpeed(B9600));
    pc_.Write(Frame(sim::OP_EXIT));
    ASSERT_TRUE(sim_->WaitForKind(EventKind::Exit, 2000ms));
    EXPECT_EQ(sim_->SpeedMismatches().size(), 1u);
}

// A block size answered nonzero is not taken; a block longer than the size taken is refused.
TEST_F(SimTest, RefusedBlockSizeIsNotTakenAndLongerBlocksAreRefused) {
    SimConfig cfg;
    cfg.faults.results.push_back({sim::OP_SET_BLOCK, sim::RESULT_BAD_ARGUMENT, false, 4096});
    cfg.faults.refuseLongBlocks = true;
    StartSim(cfg);
    ASSERT_TRUE(Boot());
    EXPECT_EQ(Command(sim::OP_SET_BLOCK, 2048), 0);
    EXPECT_EQ(Command(sim::OP_SET_BLOCK, 4096), sim::RESULT_BAD_ARGUMENT);
    std::vector<Block> blocks;
    EXPECT_EQ(ReadRange(0x1000000, 5000, blocks), 0);
    std::vector<size_t> sizes;
    for (const auto& b : blocks)
        sizes.push_back(b.payload.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{2048, 2048, 904}));

    const Bytes before = sim_->ReadFlash(0x2000000, 5000);
    std::vector<uint8_t> answers;
    EXPECT_EQ(Send(sim::OP_WRITE, 0x2000000, Bytes(5000, 0x5A), 4096, &answers),
              sim::RESULT_BLOCK_TOO_LONG);
    EXPECT_EQ(answers, (std::vector<uint8_t>{sim::BYTE_ABORT}));
    EXPECT_EQ(sim_->ReadFlash(0x2000000, 5000), before);
    auto refused = sim_->WaitFor(
        [](const sim::Event& e) {
            return e.kind == EventKind::Protocol && e.text == "block longer than the block size";
        },
        100ms);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->detail, "4096 > 2048");
    EXPECT_EQ(Send(sim::OP_WRITE, 0x2000000, Bytes(5000, 0x5A), 2048), 0);
}

// An abort of a resource-block upload that the loader nevertheless answers with 0.
TEST_F(SimTest, UploadAbortedThenAnsweredZero) {
    SimConfig cfg;
    cfg.faults.abortBlock = {true, 1, sim::OP_UPLOAD, false};
    cfg.faults.results.push_back({sim::OP_UPLOAD, sim::RESULT_OK, false, {}});
    StartSim(cfg);
    ASSERT_TRUE(Boot());
    std::vector<uint8_t> answers;
    EXPECT_EQ(Send(sim::OP_UPLOAD, 0, res_.blocks[0], 1024, &answers), sim::RESULT_OK);
    EXPECT_EQ(answers, (std::vector<uint8_t>{sim::BYTE_ABORT}));
    EXPECT_TRUE(sim_->Uploads().empty());
    ASSERT_EQ(FaultsNamed(*sim_, "abort_block").size(), 1u);
    auto result = FaultsNamed(*sim_, "result");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].opcode, sim::OP_UPLOAD);
    EXPECT_EQ(result[0].value, sim::RESULT_OK);
}

}  // namespace
}  // namespace quorlan::simtest

namespace quorlan::simtest {
namespace {

// A line that cannot carry the faster speeds: above 230400 bit/s every block frame is garbled,
// both ways and every time it is sent again, while commands and results stay whole; at 230400
// and below everything moves as sent. The phone's speeds are set the way a PC switches down:
// the speed command, answered at the old speed, then the PC's port.
TEST_F(SimTest, LineGarblesEveryBlockAboveASpeed) {
    SimConfig cfg;
    cfg.faults.garbleAbove = 230400;
    StartSim(cfg);
    ASSERT_TRUE(Boot());
    ASSERT_EQ(Command(sim::OP_SET_BLOCK, 1024), 0);
    const uint32_t readAt = 0x1000000, writeAt = 0x2000000;
    const Bytes before = sim_->ReadFlash(writeAt, 2048);
    Bytes data(2048);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);

    ASSERT_EQ(Command(sim::OP_SET_SPEED, 460800), 0);
    ASSERT_TRUE(pc_.SetSpeed(B460800));
    EXPECT_EQ(Command(sim::OP_MODE, sim::MODE_DUMP), 0) << "a command garbled";
    // Read: every block arrives damaged, the same one again after each NAK; the PC gives up.
    std::vector<Block> blocks;
    int answered = 0;
    EXPECT_EQ(ReadRange(readAt, 3000, blocks,
                        [&answered](const Block&) {
                            return ++answered < 4 ? uint8_t{0x16} : uint8_t{0x18};
                        }),
              sim::RESULT_CANCELLED);
    ASSERT_EQ(blocks.size(), 4u);
    for (const Block& b : blocks) {
        EXPECT_EQ(b.number, 1);
        EXPECT_FALSE(b.crcOk);
    }
    // Write: every block the PC sends is answered 0x16 and not stored.
    pc_.Write(Frame(sim::OP_WRITE, writeAt, 1024));
    ASSERT_TRUE(pc_.WaitFor(0x06));
    const Bytes first(data.begin(), data.begin() + 1024);
    for (int i = 0; i < 3; ++i) {
        pc_.Write(BlockFrame(1, first));
        EXPECT_EQ(pc_.ReadByte(), 0x16);
    }
    pc_.WriteByte(0x18);
    EXPECT_EQ(pc_.ReadByte(), sim::RESULT_CANCELLED);
    EXPECT_EQ(sim_->ReadFlash(writeAt, 2048), before);
    const auto garbled = FaultsNamed(*sim_, "garble");
    ASSERT_EQ(garbled.size(), 7u);  // four frames sent, three received
    for (const auto& e : garbled)
        EXPECT_EQ(e.value, 460800u);

    // One speed down, the same line carries every block.
    ASSERT_EQ(Command(sim::OP_SET_SPEED, 230400), 0);
    ASSERT_TRUE(pc_.SetSpeed(B230400));
    blocks.clear();
    EXPECT_EQ(ReadRange(readAt, 3000, blocks), sim::RESULT_OK);
    EXPECT_EQ(Join(blocks), sim_->ReadFlash(readAt, 3000));
    EXPECT_EQ(Send(sim::OP_WRITE, writeAt, data, 1024), sim::RESULT_OK);
    EXPECT_EQ(sim_->ReadFlash(writeAt, 2048), data);
    EXPECT_EQ(FaultsNamed(*sim_, "garble").size(), 7u);
    EXPECT_TRUE(sim_->SpeedMismatches().empty());
}

// A phone that cannot make 460800 refuses it each time it is asked and takes 230400; the
// one-off refusal refuses only the first request, whatever its speed.
TEST_F(SimTest, PhoneRefusesTheSpeedsItCannotMake) {
    struct Case {
        const char* name;
        std::function<void(sim::SimFaults&)> configure;
        std::vector<std::pair<uint32_t, int>> requests;  // speed, result
        uint32_t speedAfter;
    } cases[] = {
        {"above 230400",
         [](sim::SimFaults& f) { f.refuseSpeedAbove = 230400; },
         {{460800, 0x47}, {921600, 0x47}, {460800, 0x47}, {230400, 0}},
         230400},
        {"the first request, once",
         [](sim::SimFaults& f) { f.refuseSpeed = 0x47; },
         {{460800, 0x47}, {230400, 0}},
         230400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig cfg;
        c.configure(cfg.faults);
        StartSim(cfg);
        ASSERT_TRUE(Boot());
        for (const auto& [speed, result] : c.requests) {
            SCOPED_TRACE(speed);
            EXPECT_EQ(Command(sim::OP_SET_SPEED, speed), result);
            if (result != 0) {
                EXPECT_EQ(sim_->PhoneSpeed(), 115200u);
            }
        }
        ASSERT_TRUE(sim_->WaitFor(
            [&c](const auto& e) { return e.kind == EventKind::Speed && e.value == c.speedAfter; },
            2000ms));
        EXPECT_EQ(FaultsNamed(*sim_, "refuse_speed").size(), c.requests.size() - 1);
        TearDown();
    }
}

}  // namespace
}  // namespace quorlan::simtest
