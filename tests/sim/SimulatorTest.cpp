// The phone simulator driven with raw bytes over its pseudo-terminal by a small test-side PC.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <memory>

#include "SimFixture.h"

namespace quorlan::simtest {
namespace {

// 0x31C3 is the well-known CRC-16/XMODEM check value for "123456789", so one match pins the
// polynomial, the start value and the bit order together; an empty input given as a null pointer
// must come out as the start value 0.
TEST(SimCrc, StandardCheckValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(sim::Crc16(reinterpret_cast<const uint8_t*>(digits.data()), 9), 0x31C3);
    EXPECT_EQ(sim::Crc16(reinterpret_cast<const uint8_t*>("abc"), 3), 0x9DD6);
    EXPECT_EQ(sim::Crc16(nullptr, 0), 0);
}

// Room is the count of bytes from an offset to the end of its sector. The cases expect window 1 to
// begin with 8 KiB sectors below 0x10000 and 64 KiB ones above it, and window 2 to use 64 KiB
// sectors up to 0x7F0000 and 8 KiB ones after that. For example, window 2 at 0x7F0001 is 1 byte
// into an 8 KiB sector, which leaves 0x1FFF. Window 3 has no room at all.
TEST(SimFlash, SectorRoomFollowsBothLayouts) {
    struct Case {
        int window;
        uint32_t offset, room;
    } cases[] = {{1, 0x0, 0x2000},       {1, 0x1000, 0x1000},    {1, 0xFFFF, 0x1},
                 {1, 0x10000, 0x10000},  {1, 0x10001, 0xFFFF},   {2, 0x0, 0x10000},
                 {2, 0x500000, 0x10000}, {2, 0x7F0000, 0x10000}, {2, 0x7F0001, 0x1FFF},
                 {2, 0x7F1000, 0x1000},  {2, 0x7FFFFF, 0x1},     {3, 0x0, 0x0}};
    for (const auto& c : cases) {
        EXPECT_EQ(sim::FlashModel::SectorRoom(c.window, c.offset), c.room)
            << "window " << c.window << " offset 0x" << std::hex << c.offset;
    }
    // Locate turns an absolute address and length into a window number and an offset, or gives 0
    // when the range does not fit one window. 0x2500000 is offset 0x500000 in window 2, and
    // 0x300000 bytes from there are accepted while one byte more is refused.
    uint32_t off = 0;
    EXPECT_EQ(sim::FlashModel::Locate(0x2500000, 0x300000, &off), 2);
    EXPECT_EQ(off, 0x500000u);
    EXPECT_EQ(sim::FlashModel::Locate(0x2500000, 0x300001, &off), 0);
    EXPECT_EQ(sim::FlashModel::Locate(0xFFFFFF, 1, &off), 0);
    EXPECT_EQ(sim::FlashModel::Locate(0x1800000, 1, &off), 0);
}

TEST(SimResource, WrittenFileReadsBack) {
    test::TempDir dir;
    std::string path = dir.File("res.bin");
    std::string error;
    // The same argument must give the same image and blocks in the file as MakeSyntheticResource
    // builds in memory, so the read-back can be compared with a freshly made resource.
    ASSERT_TRUE(sim::MakeResourceFile(path, 3, &error)) << error;
    sim::LoaderResource res;
    ASSERT_TRUE(sim::ReadResourceFile(path, res, &error)) << error;
    auto made = sim::MakeSyntheticResource(3);
    EXPECT_EQ(res.header.size(), 9u);
    EXPECT_EQ(res.image, made.image);
    ASSERT_EQ(res.blocks.size(), 2u);
    EXPECT_EQ(res.blocks, made.blocks);
    // A block whose length field promises more than the file holds is refused.
    {
        // Append mode keeps the two good blocks unchanged, so the three new bytes at the tail are
        // the only thing that can make the reader refuse the file.
        std::ofstream f(path, std::ios::binary | std::ios::app);
        f.put(100).put(0).put(1);
    }
    EXPECT_FALSE(sim::ReadResourceFile(path, res, &error));
    EXPECT_NE(error.find("short"), std::string::npos) << error;
}

// The boot is walked by hand rather than through Boot() so each reply can be checked byte for
// byte: the phone echoes each AT line before its answer, hence "AT\r\r\nOK\r\n".
TEST_F(SimTest, BootUploadsTheLoaderAndAnswersLikeAModem) {
    StartSim();
    ASSERT_TRUE(TakeOffer());
    pc_.Write("AT\r");
    EXPECT_EQ(pc_.ReadUntil("OK\r\n"), "AT\r\r\nOK\r\n");
    pc_.Write("AT**3\r");
    EXPECT_EQ(pc_.ReadUntil("Download Initiated\r\n"), "AT**3\r\r\nDownload Initiated\r\n");
    // The phone's switch to 115200 is awaited as an event before the PC follows, so the S-records
    // are the first bytes that go out at the new speed.
    ASSERT_TRUE(sim_->WaitForKind(EventKind::Speed, 2000ms));
    EXPECT_EQ(sim_->PhoneSpeed(), 115200u);
    pc_.SetSpeed(B115200);
    for (const auto& line : SRecordLines(res_.image)) {
        pc_.Write(line);
        ASSERT_EQ(pc_.ReadByte(), uint8_t('.')) << line;
    }
    // A 0 after the last '.' means the uploaded image matched the resource file and the loader
    // started; LoaderImage then holds what the phone assembled from the S2 records.
    EXPECT_EQ(pc_.ReadByte(), 0);
    auto image = sim_->WaitForKind(EventKind::LoaderImage, 2000ms);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->ok);
    EXPECT_EQ(sim_->LoaderImage(), res_.image);

    // Once the loader runs, each resource block is an ordinary upload in blocks of at most 1024
    // bytes, and Uploads() must return them in the order they were sent.
    for (const auto& block : res_.blocks)
        EXPECT_EQ(Send(sim::OP_UPLOAD, 0, block, 1024), 0);
    EXPECT_EQ(sim_->Uploads(), res_.blocks);
    EXPECT_EQ(Command(sim::OP_SET_BLOCK, 4096), 0);
    EXPECT_EQ(Command(sim::OP_MODE, 0x36), 0);
    // Even this op gets a result byte, 0xFE, so Command reads an answer instead of timing out with
    // -1.
    EXPECT_EQ(Command(0x77), 0xFE);
    EXPECT_TRUE(sim_->SpeedMismatches().empty());
}

// One flipped byte is enough: the S-records are still well formed, so each one gets its '.', and
// only the final comparison with the resource image fails.
TEST_F(SimTest, ALoaderOtherThanTheResourceFilesIsNotStarted) {
    StartSim();
    ASSERT_TRUE(Handshake());
    Bytes other = res_.image;
    other[5] ^= 0xFF;
    for (const auto& line : SRecordLines(other)) {
        pc_.Write(line);
        ASSERT_TRUE(pc_.WaitFor('.'));
    }
    EXPECT_EQ(pc_.ReadByte(), sim::RESULT_LOADER_MISMATCH);
    // The boot ROM starts again.
    EXPECT_TRUE(pc_.WaitFor(0x81, 2000ms));
}

TEST_F(SimTest, BadSRecordLinesGetNoFullStop) {
    StartSim();
    ASSERT_TRUE(Handshake());
    auto lines = SRecordLines(res_.image);
    std::string first = lines[0];  // "S2 24 400000 ... CS\n"
    std::string badSum = first;
    // Toggles the last hex digit of the checksum (size - 1 is the '\n'), so the line stays hex but
    // its sum is wrong.
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
    std::string crlf = first.substr(0, first.size() - 1) + "\r\n";
    // Replaces the count 24 with 23 and keeps all the data, so the count and the line's length
    // disagree.
    std::string badCount = "S223" + first.substr(4);
    // lines[1] is well formed but addressed at 0x400020, so sending it first is refused for its
    // place in the sequence, not for its content.
    struct Case {
        const char* name;
        std::string line;
    } cases[] = {{"checksum", badSum},
                 {"carriage return left in the line", crlf},
                 {"count", badCount},
                 {"second record first", lines[1]},
                 {"not an S-record", "hello\n"}};
    for (const auto& c : cases) {
        // Starting the search at the current event count makes WaitForKind see only the SRecord
        // event this line causes, not those of earlier cases.
        size_t from = sim_->EventCount();
        pc_.Write(c.line);
        auto e = sim_->WaitForKind(EventKind::SRecord, 2000ms, from);
        ASSERT_TRUE(e) << c.name;
        EXPECT_FALSE(e->ok) << c.name;
        EXPECT_FALSE(e->detail.empty()) << c.name;
    }
    // Nothing was answered to those; a good line is.
    pc_.Write(lines[0]);
    // The intact first line still gets its '.', which shows that none of the refused lines moved
    // the phone past the first record.
    EXPECT_EQ(pc_.ReadByte(), uint8_t('.'));
}

// Block size 1024 over 3000 bytes gives blocks of 1024, 1024 and 952, numbered from 1.
TEST_F(SimTest, ReadSendsFlashInBlocksOfTheSetSize) {
    StartSim();
    ASSERT_TRUE(Boot(true));
    ASSERT_EQ(Command(sim::OP_SET_BLOCK, 1024), 0);
    std::vector<Block> blocks;
    uint32_t address = 0x2500000 - 1000;  // Image's end into Data's start: one window
    EXPECT_EQ(ReadRange(address, 3000, blocks), 0);
    Bytes data;
    ASSERT_EQ(blocks.size(), 3u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].number, i + 1);
        EXPECT_TRUE(blocks[i].crcOk);
        data.insert(data.end(), blocks[i].payload.begin(), blocks[i].payload.end());
    }
    EXPECT_EQ(blocks[2].payload.size(), 952u);
    EXPECT_EQ(data, sim_->ReadFlash(address, 3000));
    // A range outside both windows: abort byte, then an error result.
    blocks.clear();
    // The range does not fit one window, so ReadRange meets the abort byte 0x14 where a block
    // would lead, stops, and returns the result byte that follows it.
    EXPECT_EQ(ReadRange(0x1800000 - 10, 100, blocks), sim::RESULT_BAD_ADDRESS);
}

// failOnSectorViolation makes a write that crosses a sector end get RESULT_SECTOR, while the data
// is still stored.
TEST_F(SimTest, WriteLandsInFlashAndSectorCrossingsAreRecorded) {
    SimConfig cfg;
    cfg.faults.failOnSectorViolation = true;
    StartSim(cfg);
    ASSERT_TRUE(Boot(true));
    ASSERT_EQ(Command(sim::OP_SET_BLOCK, 2048), 0);
    ASSERT_EQ(Command(sim::OP_MODE, 0x12), 0);
    // 5000 bytes sent in blocks of 2048 arrive as 2048, 2048 and 904.
    Bytes data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(Send(sim::OP_WRITE, 0x1000000, data, 2048), 0);
    EXPECT_EQ(sim_->ReadFlash(0x1000000, 5000), data);
    EXPECT_TRUE(sim_->Violations().empty());

    // Window 1 has 8 KiB sectors at the bottom: a 0x1800-byte block at offset 0x1000 crosses.
    Bytes big(0x1800, 0xA5);
    // The block size is raised to 0x2000 so the 0x1800 bytes go out as a single block.
    EXPECT_EQ(Command(sim::OP_SET_BLOCK, 0x2000), 0);
    EXPECT_EQ(Send(sim::OP_WRITE, 0x1001000, big, 0x2000), sim::RESULT_SECTOR);
    auto v = sim_->Violations();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].address, 0x1001000u);
    EXPECT_EQ(v[0].length, 0x1800u);
    // 0x1000 is what is left of the first 8 KiB sector from offset 0x1000, which is less than the
    // 0x1800 bytes written.
    EXPECT_EQ(v[0].room, 0x1000u);
    EXPECT_TRUE(sim_->WaitForKind(EventKind::SectorViolation, 100ms));
    EXPECT_EQ(sim_->ReadFlash(0x1001000, 0x1800), big);  // written all the same
}

TEST_F(SimTest, SpeedChangesAreFollowedAndMismatchesRecorded) {
    StartSim();
    ASSERT_TRUE(Boot(false));
    ASSERT_EQ(Command(sim::OP_SET_SPEED, 460800), 0);
    // The PC changes speed only after the phone's Speed event, so the next frame is sent at the
    // speed the phone now expects.
    ASSERT_TRUE(sim_->WaitFor(
        [](const auto& e) { return e.kind == EventKind::Speed && e.value == 460800; }, 2000ms));
    pc_.SetSpeed(B460800);
    EXPECT_EQ(Command(sim::OP_MODE, 0x36), 0);
    EXPECT_TRUE(sim_->SpeedMismatches().empty());
    EXPECT_EQ(Command(sim::OP_SET_SPEED, 230400), 0);
    // The PC stays at 460800: the next frame shows the mismatch.
    EXPECT_EQ(Command(sim::OP_MODE, 0x36), 0);
    auto m = sim_->SpeedMismatches();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].expected, 230400u);
    EXPECT_EQ(m[0].actual, 460800u);
    // 12345 is not a speed the phone takes, so the command is refused and no Speed event or
    // mismatch follows it.
    EXPECT_EQ(Command(sim::OP_SET_SPEED, 12345), sim::RESULT_BAD_ARGUMENT);
}

TEST_F(SimTest, ExitReturnsToTheBootRomAndTheNextConnectionWorks) {
    std::string log = dir_.File("events.jsonl");
    SimConfig cfg;
    // With an event log set, each event is also written as one JSON line to this file, which is
    // read after Stop().
    cfg.eventLog = log;
    StartSim(cfg);
    ASSERT_TRUE(Boot(false));
    // Sent without Command(): any answer is dropped by the Flush after reopening, and the Exit
    // event marks the phone's return to its boot ROM.
    pc_.Write(Frame(sim::OP_EXIT));
    ASSERT_TRUE(sim_->WaitForKind(EventKind::Exit, 2000ms));
    // Closing and reopening the pty makes the second connection; Flush drops whatever was left
    // from the first one.
    pc_.Close();
    ASSERT_TRUE(pc_.Open(sim_->DevicePath()));
    pc_.Flush();
    EXPECT_TRUE(Boot(false));
    EXPECT_EQ(Command(sim::OP_MODE, 0x36), 0);
    sim_->Stop();
    // The event log holds one JSON object a line, with the frames and their bytes.
    std::ifstream in(log);
    std::string line;
    int frames = 0, handshakes = 0;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line);
        if (j["event"] == "frame") {
            ++frames;
            EXPECT_TRUE(j.contains("bytes"));
        }
        if (j["event"] == "handshake")
            ++handshakes;
    }
    // There is one handshake per connection. The two frames are OP_EXIT and the final OP_MODE,
    // since Boot(false) uploads no blocks.
    EXPECT_EQ(handshakes, 2);
    EXPECT_EQ(frames, 2);
}

TEST_F(SimTest, PacedReadTakesAsLongAsItsBytesOnTheLine) {
    SimConfig cfg;
    cfg.pacing = true;
    StartSim(cfg);
    ASSERT_TRUE(Boot(false));
    ASSERT_EQ(Command(sim::OP_SET_BLOCK, 2048), 0);
    std::vector<Block> blocks;
    const uint32_t length = 4096;
    auto t0 = Clock::now();
    ASSERT_EQ(ReadRange(0x1000000, length, blocks), 0);
    auto elapsed = Clock::now() - t0;
    // 4096 payload bytes + 2 × 7 block bytes + the result, 10 bits each at 115200 bit/s.
    auto expected = std::chrono::microseconds((length + 15) * 10 * 1'000'000LL / 115200);
    // (4096 + 15) × 10 bits at 115200 bit/s is about 357 ms; asking for 80 % of that, about 285
    // ms, leaves room for timer slack.
    EXPECT_GE(elapsed, expected * 8 / 10);
}

// ---- Faults, each as the phone's side of it ------------------------------------------------

struct FaultCase {
    // configure sets the fault in the config before StartSim; check then drives the PC through it
    // with the fixture's public helpers.
    const char* name;
    std::function<void(SimConfig&)> configure;
    std::function<void(SimTest&)> check;
};

const FaultCase kFaults[] = {
    {"NoiseBeforeBootByte",
     [](SimConfig& c) {
         // These bytes, including a stray 0x7E, must reach the PC ahead of the first 0x81 offer,
         // which is why check reads five bytes with 0x81 last.
         c.faults.noise = {0x00, 0x55, 0xFF, 0x7E};
     },
     [](SimTest& f) {
         EXPECT_EQ(f.pc_.Read(5), (Bytes{0x00, 0x55, 0xFF, 0x7E, 0x81}));
     }},
    {"NoOkOnce", [](SimConfig& c) { c.faults.noOk.enabled = true; },
     [](SimTest& f) {
         ASSERT_TRUE(f.TakeOffer());
         f.pc_.Write("AT\r");
         EXPECT_EQ(f.pc_.ReadUntil("AT\r"), "AT\r");
         EXPECT_EQ(f.pc_.ReadUntil("OK\r\n", 300ms), "");
         f.pc_.Write("AT\r");  // fires once: the second probe is answered
         EXPECT_NE(f.pc_.ReadUntil("OK\r\n"), "");
     }},
    {"CorruptCrcInSecondBlockSent",
     [](SimConfig& c) {
         c.faults.corruptCrc = {true, 2, sim::OP_READ, false};
     },
     [](SimTest& f) {
         ASSERT_TRUE(f.Boot());
         std::vector<Block> b;
         EXPECT_EQ(f.ReadRange(0x1000000, 3000, b), 0);
         ASSERT_EQ(b.size(), 4u);  // 1, 2 (bad), 2 again, 3
         EXPECT_TRUE(b[0].crcOk);
         // ReadRange's default answer to a bad CRC is 0x16, and the phone answers that by
         // resending block 2 with a good CRC.
         EXPECT_FALSE(b[1].crcOk);
         EXPECT_EQ(b[2].number, 2);
         EXPECT_TRUE(b[2].crcOk);
         EXPECT_EQ(b[1].payload, b[2].payload);
     }},
    {"BlockSentTwiceAfterAck",
     [](SimConfig& c) {
         c.faults.duplicateBlock = {true, 1, 0, false};
     },
     [](SimTest& f) {
         ASSERT_TRUE(f.Boot());
         std::vector<Block> b;
         EXPECT_EQ(f.ReadRange(0x1000000, 3000, b), 0);
         // Four blocks arrive although only three are new: ReadRange takes the repeated block 1 as
         // a lost ACK and does not count it, so the read still ends after block 3.
         ASSERT_EQ(b.size(), 4u);
         EXPECT_EQ(b[0].number, 1);
         EXPECT_EQ(b[1].number, 1);
         EXPECT_EQ(b[0].payload, b[1].payload);
         EXPECT_EQ(b[2].number, 2);
         EXPECT_EQ(b[3].number, 3);
     }},
    {"NaksForFirstBlockReceived",
     [](SimConfig& c) {
         c.faults.nakBlock = {true, 1, sim::OP_WRITE, false};
         // Block 1 of the write is answered with nakByte three times; Send resends it each time,
         // so answers holds three 0x16 and then the ACKs of blocks 1 and 2 (1500 bytes at 1024 per
         // block).
         c.faults.nakCount = 3;
         c.faults.nakByte = 0x16;
     },
     [](SimTest& f) {
         ASSERT_TRUE(f.Boot(true));  // uploads are not touched: the fault names CMD_WRITE
         std::vector<uint8_t> answers;
         Bytes data(1500, 0x3C);
         EXPECT_EQ(f.Send(sim::OP_WRITE, 0x2000000, data, 1024, &answers), 0);
         EXPECT_EQ(answers, (std::vector<uint8_t>{0x16, 0x16, 0x16, 0x06, 0x06}));
         EXPECT_EQ(f.sim_->ReadFlash(0x2000000, 1500), data);
     }},
    {"AbortInsteadOfBlock",
     [](SimConfig& c) {
         c.faults.abortBlock = {true, 2, sim::OP_READ, false};
     },
     [](SimTest& f) {
         ASSERT_TRUE(f.Boot());
         std::vector<Block> b;
         // The phone sends the abort byte where block 2 would lead, so ReadRange has only block 1
         // and takes the next byte as the result.
         EXPECT_EQ(f.ReadRange(0x1000000, 3000, b), sim::RESULT_ABORTED);
         EXPECT_EQ(b.size(), 1u);
     }},
    {"AbortAsReceiver",
     [](SimConfig& c) {
         c.faults.abortBlock = {true, 2, sim::OP_WRITE, false};
     },
     [](SimTest& f) {
         ASSERT_TRUE(f.Boot());
         std::vector<uint8_t> answers;
         EXPECT_EQ(f.Send(sim::OP_WRITE, 0x2000000, Bytes(3000, 1), 1024, &answers),
                   sim::RESULT_ABORTED);
         // Block 1 is ACKed and block 2 is answered with the abort byte, after which Send reads
         // the result instead of resending.
         EXPECT_EQ(answers, (std::vector<uint8_t>{0x06, 0x14}));
     }},
    {"SilenceAfterThreeBytes",
     [](SimConfig& c) {
         c.faults.silenceAfter = 3;
         c.faults.silenceMs = 300;
     },
     [](SimTest& f) {
         ASSERT_TRUE(f.TakeOffer());
         f.pc_.Write("AT\r");
         // Only the echo arrives within 200 ms; the OK that would follow falls inside the 300 ms
         // of silence.
         EXPECT_EQ(f.pc_.Read(10, 200ms), (Bytes{'A', 'T', '\r'}));
         // After the silence the boot ROM starts again and offers 0x81.
         EXPECT_TRUE(f.pc_.WaitFor(0x81, 2000ms));
     }},
    {"ResultByteForMode",
     [](SimConfig& c) {
         c.faults.results.push_back({sim::OP_MODE, 0x33, false, {}});
     },
     [](SimTest& f) {
         ASSERT_TRUE(f.Boot());
         EXPECT_EQ(f.Command(sim::OP_SET_BLOCK, 1024), 0);
         EXPECT_EQ(f.Command(sim::OP_MODE, 0x18), 0x33);
         // The result fault fires once: the next CMD_MODE gets its normal 0.
         EXPECT_EQ(f.Command(sim::OP_MODE, 0x18), 0);
     }},
    {"ResultByteAfterWrite",
     [](SimConfig& c) {
         c.faults.results.push_back({sim::OP_WRITE, 0x51, false, {}});
     },
     [](SimTest& f) {
         ASSERT_TRUE(f.Boot());
         // The blocks are taken as usual; only the closing result byte is replaced.
         EXPECT_EQ(f.Send(sim::OP_WRITE, 0x2000000, Bytes(100, 9), 1024), 0x51);
     }},
    {"SpeedRefused", [](SimConfig& c) { c.faults.refuseSpeed = 0x47; },
     [](SimTest& f) {
         ASSERT_TRUE(f.Boot());
         EXPECT_EQ(f.Command(sim::OP_SET_SPEED, 460800), 0x47);
         // A refused change leaves the phone at 115200, and the PC, never told to change, stays
         // matched with it.
         EXPECT_EQ(f.sim_->PhoneSpeed(), 115200u);
         EXPECT_EQ(f.Command(sim::OP_MODE, 0x36), 0);  // still at 115200: no mismatch
         EXPECT_TRUE(f.sim_->SpeedMismatches().empty());
     }},
    {"HangUpAfterFiveBytes", [](SimConfig& c) { c.faults.hangUpAfter = 5; },
     [](SimTest& f) {
         ASSERT_TRUE(f.TakeOffer());
         f.pc_.Write("AT\r");
         // The five bytes arrive, then the line drops.
         auto t0 = Clock::now();
         // The first read takes the five bytes; the second must end early through the hang-up, not
         // through its 3 s limit, hence the 2.5 s bound over both reads.
         Bytes got = f.pc_.Read(5, 3000ms);
         Bytes more = f.pc_.Read(100, 3000ms);
         EXPECT_TRUE(more.empty());
         EXPECT_LT(Clock::now() - t0, 2500ms) << "no hang-up seen";
         EXPECT_EQ(got, (Bytes{'A', 'T', '\r', '\r', '\n'}));
         EXPECT_TRUE(f.pc_.HungUp());
         EXPECT_TRUE(f.sim_->WaitForKind(EventKind::HangUp, 2000ms));
         EXPECT_TRUE(f.sim_->WaitForKind(EventKind::Stopped, 2000ms));
         // A hang-up also stops the simulator itself.
         EXPECT_FALSE(f.sim_->Running());
     }},
};

class FaultTable : public SimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTable, PhoneSide) {
    SimConfig cfg;
    GetParam().configure(cfg);
    StartSim(cfg);
    GetParam().check(*this);
    // 100 ms is enough because check has already waited for the fault's effects;
    // NoiseBeforeBootByte is the one case not required to leave a Fault event.
    auto fired = sim_->WaitForKind(EventKind::Fault, 100ms);
    if (std::string(GetParam().name) != "NoiseBeforeBootByte") {
        EXPECT_TRUE(fired) << "no fault event";
    }
}

// Each case's name becomes the test name's suffix, so the names must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlan::simtest

namespace quorlan::simtest {
namespace {

TEST_F(SimTest, LatencyTimerDelaysWhatThePhoneSends) {
    SimConfig cfg;
    cfg.latencyMs = 40;
    StartSim(cfg);
    ASSERT_TRUE(Boot(false));
    // Each answer waits for the adapter's next 40 ms tick: on average half a period.
    Clock::duration total{};
    const int rounds = 8;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        ASSERT_EQ(Command(sim::OP_MODE, 0x36), 0);
        total += Clock::now() - t0;
    }
    // With a 40 ms tick the mean wait is about 20 ms; an 8 ms bound on the mean over eight rounds
    // shows the delay however the ticks happen to fall.
    EXPECT_GE(total / rounds, 8ms);
}

}  // namespace
}  // namespace quorlan::simtest

namespace quorlan::simtest {
namespace {

// Seeded line noise: flipped bits on what the phone sends are caught by the block CRC, and a
// careful PC still gets every byte; nothing is damaged on the way in.
TEST_F(SimTest, LineNoiseFlipsBitsTheCrcCatches) {
    SimConfig cfg;
    cfg.faults.lineNoise = sim::LineNoise{5, 300, 0, true, false};
    StartSim(cfg);
    ASSERT_TRUE(Boot(false));
    // Commands and results can be hit too: retry the block size until it is taken.
    int set = -1;
    for (int i = 0; i < 5 && set != 0; ++i)
        set = Command(sim::OP_SET_BLOCK, 1024);
    ASSERT_EQ(set, 0);
    std::vector<Block> blocks;
    const uint32_t address = 0x2500000;
    // 0x10000 bytes give the seeded noise many blocks to hit; ReadRange answers each bad CRC with
    // 0x16, so the phone resends until that block comes through intact.
    const int result = ReadRange(address, 0x10000, blocks);
    size_t bad = 0;
    Bytes data;
    int last = -1;
    // Rebuilds the data the way ReadRange counted it, skipping blocks with a bad CRC and repeats
    // of the last good block number.
    for (const auto& b : blocks) {
        if (!b.crcOk) {
            ++bad;
        } else if (b.number != last) {
            data.insert(data.end(), b.payload.begin(), b.payload.end());
            last = b.number;
        }
    }
    size_t flips = 0, drops = 0;
    for (const auto& e : sim_->Events()) {
        if (e.kind == EventKind::Fault && e.text == "noise_flip") {
            ++flips;
            // rfind at position 0 is a prefix test: every flip must be on what goes to the PC.
            EXPECT_EQ(e.detail.rfind("to the PC", 0), 0u) << e.detail;
        }
        if (e.kind == EventKind::Fault && e.text == "noise_drop")
            ++drops;
    }
    EXPECT_GT(flips, 0u);
    EXPECT_EQ(drops, 0u);
    EXPECT_GT(bad, 0u) << "no block was hit";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(data, sim_->ReadFlash(address, 0x10000));
}

// Byte faults counted from a chosen command: the line drops right after CMD_MODE's frame.
TEST_F(SimTest, ByteFaultsCountFromAChosenCommand) {
    SimConfig cfg;
    cfg.faults.countFrom = sim::OP_MODE;
    // With hangUpAfter 0 counted from CMD_MODE, the line drops as soon as that frame is in, before
    // any result, so Command returns -1.
    cfg.faults.hangUpAfter = 0;
    StartSim(cfg);
    ASSERT_TRUE(Boot(true));
    EXPECT_EQ(Command(sim::OP_SET_BLOCK, 1024), 0);  // not counted: the line stays up
    EXPECT_EQ(Command(sim::OP_MODE, 0x36), -1);
    EXPECT_TRUE(sim_->WaitForKind(EventKind::HangUp, 2000ms));
    EXPECT_TRUE(pc_.HungUp());
}

}  // namespace
}  // namespace quorlan::simtest
