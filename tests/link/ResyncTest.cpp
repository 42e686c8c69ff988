// Faults that could throw the link out of step with the phone, lose a good dump or report a failed
// boot as success: each against the simulator, with the files and what comes after.
#include "SimFixture.h"

namespace quorlan::test {
namespace {

using Lines_ = std::vector<std::string>;

constexpr std::uint32_t kSystem = 0x1000000;
constexpr std::uint32_t kImage = 0x2000000, kImageSize = 0x500000;
constexpr std::uint32_t kData = 0x2500000, kDataSize = 0x300000;

class ResyncTest : public SimFixture {
protected:
    bool HasLine(const std::string& line) const {
        const Lines_ lines = LinesFrom(0);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::size_t RedLines() const {
        std::size_t n = 0;
        for (const auto& l : LinesFrom(0))
            n += l.rfind("red:", 0) == 0 ? 1 : 0;
        return n;
    }
    sim::BlockTrigger LastBlockOfEveryRead() const {
        return {true, sim::LAST_BLOCK, sim::OP_READ, true};
    }
};

// The phone missed the ACK of a region's last block and sends that block again where the
// result is expected: it is acknowledged and dropped, and the result is read after it.
TEST_F(ResyncTest, RepeatedLastBlockIsAcknowledgedAndDropped) {
    sim::SimConfig cfg;
    cfg.faults.duplicateBlock = LastBlockOfEveryRead();
    StartPhone(cfg);
    ASSERT_EQ(Boot(115200, 8192), 0);

    // One region, then two: every file whole, no failure, and the next job still in step.
    const std::string data = Path("data.bin"), image = Path("image.bin");
    RunJob(STATE_DUMP, 4, "", "", data);
    RunJob(STATE_DUMP, 6, "", image, data);
    EXPECT_EQ(JobResults(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(ReadFile(data) == phone->ReadFlash(kData, kDataSize));
    EXPECT_TRUE(ReadFile(image) == phone->ReadFlash(kImage, kImageSize));
    EXPECT_EQ(RedLines(), 0u);
    // The repeats did happen: three reads, each last block sent twice.
    int repeats = 0;
    for (const auto& e : PhoneEvents(sim::EventKind::Fault))
        repeats += e.text.find("dup") != std::string::npos ? 1 : 0;
    EXPECT_EQ(repeats, 3);

    // And in a read-back after a correct flash.
    const Bytes file = Pattern(20000, 31);
    WriteFile(Path("system.bin"), file);
    Job flash{JobKind::Flash, 1, {Path("system.bin"), "", ""}};
    flash.verify = true;
    RunJob(flash);
    EXPECT_EQ(JobResults(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(HasLine("black:Verify System BIN (8 Mb): OK, 20000 bytes"));
    EXPECT_TRUE(phone->ReadFlash(kSystem, 20000) == file);
    Disconnect();
}

// The phone aborts the upload of a resource block (0x14) and then answers 0: the loader runs
// without its resources, so the boot fails and the serial mode is never announced.
TEST_F(ResyncTest, AbortedResourceUploadFailsTheBoot) {
    sim::SimConfig cfg;
    cfg.faults.abortBlock = {true, 1, sim::OP_UPLOAD, false};
    cfg.faults.results.push_back({sim::OP_UPLOAD, 0, false, {}});
    StartPhone(cfg);
    EXPECT_NE(Boot(115200, 1024), 0);
    WaitEnded();
    EXPECT_FALSE(HasLine("green:Phone switched to serial mode!"));
    EXPECT_EQ(obs.Count(Event::Connected), 0u);
    EXPECT_TRUE(HasLine("red:Error (51) (Serial_XM:354)"));
    EXPECT_TRUE(HasLine("red:Error (51) (Serial_Base:106)"));
}

// A refused block size: the link asks once for 1024, goes on with it and says so. The phone
// refuses blocks longer than it accepted, so a transfer in the refused size would fail.
TEST_F(ResyncTest, RefusedBlockSizeFallsBackTo1024) {
    sim::SimConfig cfg;
    cfg.faults.results.push_back({sim::OP_SET_BLOCK, 0x40, false, 8192});
    cfg.faults.refuseLongBlocks = true;
    StartPhone(cfg);
    ASSERT_EQ(Boot(115200, 8192), 0);
    EXPECT_TRUE(HasLine("black:The loader refused blocks of 8192 bytes: using 1024"));
    EXPECT_EQ(link->BlockSize(), 1024u);  // the connection's size, for everything after the boot
    const Bytes file = Pattern(30000, 32);
    WriteFile(Path("system.bin"), file);
    RunJob(STATE_FLASH, 1, Path("system.bin"));
    RunJob(STATE_DUMP, 4, "", "", Path("data.bin"));
    EXPECT_EQ(JobResults(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(phone->ReadFlash(kSystem, 30000) == file);
    EXPECT_TRUE(ReadFile(Path("data.bin")) == phone->ReadFlash(kData, kDataSize));
    EXPECT_TRUE(PhoneEvents(sim::EventKind::Protocol).empty());
    Disconnect();
}

// After the PC cancels a read, bytes the phone had under way come before its result: the result
// is the last byte before the line goes quiet, and the next command is answered in step.
TEST_F(ResyncTest, BytesAfterACancelAreNotTakenForTheResult) {
    sim::SimConfig cfg;
    cfg.faults.bytesAfterCancel = {true, 300, false};
    StartPhone(cfg);
    ASSERT_EQ(Boot(115200, 8192), 0);
    obs.SetOnEvent([this](const Event& e) {
        if (e.kind == Event::ProgressStep && e.a == 3 * 8192)
            link->RequestStop();  // the receiver cancels after the block in progress
    });
    RunJob(STATE_DUMP, 4, "", "", Path("data.bin"));
    WaitEnded();
    ASSERT_FALSE(PhoneEvents(sim::EventKind::Fault).empty());
    // The phone's real result after the cancel, nothing read from the junk, and the idle mode
    // that follows answered in step: no report at all.
    EXPECT_TRUE(HasLine("grey:Response [0x43]"));
    EXPECT_EQ(RedLines(), 0u);
    const auto results = PhoneEvents(sim::EventKind::Result);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().opcode, CMD_MODE);
    EXPECT_EQ(results.back().value, 0u);
    EXPECT_TRUE(PhoneEvents(sim::EventKind::Protocol).empty());
}

// The phone opens a flash transfer after the PC gave up on it (nine seconds, more than the
// eight the PC waits): the PC cancels it at the phone and lets the line settle, so the late ACK
// is not read as the answer to the next command, and the next transfer works. Real time: the
// phone's delay is real, so the link's clock must be too.
TEST_F(ResyncTest, LateOpeningAckIsCancelledAndTheNextTransferWorks) {
    link = std::make_unique<TestLink>(std::make_unique<PosixPortFactory>(), nullptr);
    link->SetObserver(&obs);
    link->SetAlertSound(&sound);
    sim::SimConfig cfg;
    cfg.faults.lateAck = {true, 9000, sim::OP_WRITE, false};
    StartPhone(cfg);
    ASSERT_EQ(Boot(115200, 8192), 0);
    const Bytes file = Pattern(20000, 33);
    WriteFile(Path("system.bin"), file);
    RunJob(STATE_FLASH, 1, Path("system.bin"));
    EXPECT_TRUE(HasLine("red:Error (50) (Serial_XM:544)"));
    // The late 0x06 never shows as an answer ("Setup comm port (6)").
    for (const auto& line : LinesFrom(0))
        EXPECT_EQ(line.find("(6)"), std::string::npos) << line;
    RunJob(STATE_FLASH, 1, Path("system.bin"));
    EXPECT_EQ(JobResults().size(), 2u);
    EXPECT_EQ(JobResults().back(), 0);
    EXPECT_TRUE(phone->ReadFlash(kSystem, 20000) == file);
    Disconnect();
}

// A flash block answered with bytes the PC does not know (5, 9 or 20 of them), from a loader that
// answers the PC's CAN at once, 30 ms or 500 ms later (it finishes its flash write first): the
// result reported is the loader's own answer, never one of the unknown bytes, and the failure
// names the block that was not taken. The exit frame that follows reaches the phone as a command
// (in step), and the next connection boots and flashes. Real time: the loader's delays are.
TEST_F(ResyncTest, UnknownAnswersToAFlashBlockThenTheLoadersOwnAnswer) {
    const Bytes file = Pattern(20000, 34);
    WriteFile(Path("system.bin"), file);
    for (const std::uint32_t bytes : {5u, 9u, 20u}) {
        for (const std::uint32_t answerMs : {0u, 30u, 500u}) {
            SCOPED_TRACE(std::to_string(bytes) + " unknown bytes, the CAN answered after " +
                         std::to_string(answerMs) + " ms");
            UseRealClock();
            sim::SimConfig cfg;
            cfg.faults.unknownAnswer = {true, 2, sim::OP_WRITE, bytes, 0xFF, false};
            cfg.faults.cancelAnswerMs = answerMs;
            NewPhone(cfg);
            const Bytes before = phone->ReadFlash(kSystem, 20000);
            ASSERT_EQ(Boot(115200, 1024), 0);
            RunJob(STATE_FLASH, 1, Path("system.bin"));
            WaitEnded();  // a flash the loader did not confirm ends the connection
            EXPECT_TRUE(
                HasLine("black:Flash incomplete: 1024 of 20000 bytes sent (block 2 was "
                        "not taken after five tries)"));
            EXPECT_TRUE(HasLine("grey:Response [0x43]"));
            EXPECT_TRUE(HasLine("red:Error (67) (Serial_XM:591)"));
            EXPECT_EQ(RedLines(), 2u);  // and the job's region line
            for (const auto& line : LinesFrom(0)) {
                EXPECT_EQ(line.find("0xff"), std::string::npos) << line;
                EXPECT_EQ(line.find("(255)"), std::string::npos) << line;
            }
            // The phone took the first block only, answered the CAN once, and then read the exit
            // frame as a command: nothing the PC sent after the CAN was taken for anything else.
            Bytes stored = before;
            std::copy(file.begin(), file.begin() + 1024, stored.begin());
            EXPECT_TRUE(phone->ReadFlash(kSystem, 20000) == stored);
            std::vector<std::string> protocol;
            for (const auto& e : PhoneEvents(sim::EventKind::Protocol))
                protocol.push_back(e.text);
            EXPECT_EQ(protocol, std::vector<std::string>{"CAN from the PC"});
            ASSERT_TRUE(phone->WaitForKind(sim::EventKind::Exit, std::chrono::seconds(5)));
            const auto results = PhoneEvents(sim::EventKind::Result);
            ASSERT_FALSE(results.empty());
            EXPECT_EQ(results.back().opcode, CMD_WRITE);
            EXPECT_EQ(results.back().value, 0x43u);

            obs.Clear();
            ASSERT_EQ(Boot(115200, 1024), 0);
            RunJob(STATE_FLASH, 1, Path("system.bin"));
            EXPECT_EQ(JobResults(), std::vector<int>{0});
            EXPECT_TRUE(phone->ReadFlash(kSystem, 20000) == file);
            Disconnect();
        }
    }
}

// A flash block answered with bytes the PC does not know: with the automatic speed and a port
// whose driver counts those bytes as line errors (what a framing error leaves), the block that
// was not taken is the line's fault: the loader and the port go one speed lower and the flash
// starts again at its sector and ends whole. Where the port counts nothing, or the speed is fixed,
// the failure stands as before.
TEST_F(ResyncTest, ABlockLostWhileThePortCountsLineErrorsStepsDown) {
    const Bytes file = Pattern(20000, 35);
    WriteFile(Path("system.bin"), file);
    struct Case {
        const char* name;
        bool automatic;
        bool counted;
        bool steps;
    };
    for (const Case& c : {Case{"counted, automatic", true, true, true},
                          Case{"not counted, automatic", true, false, false},
                          Case{"counted, fixed", false, true, false}}) {
        SCOPED_TRACE(c.name);
        auto faults = std::make_shared<FaultConfig>();
        if (c.counted)
            faults->faultByte = 0xFF;
        UseRealClock(faults);
        autoSpeed = c.automatic;
        sim::SimConfig cfg;
        cfg.faults.unknownAnswer = {true, 2, sim::OP_WRITE, 9, 0xFF, false};
        NewPhone(cfg);
        const Bytes before = phone->ReadFlash(kSystem, 20000);
        ASSERT_EQ(Boot(460800, 1024), 0);
        RunJob(STATE_FLASH, 1, Path("system.bin"));
        const bool stepped = HasLine("black:line errors at 460800 bit/s: continuing at 230400");
        EXPECT_EQ(stepped, c.steps);
        if (c.steps) {
            EXPECT_EQ(JobResults(), std::vector<int>{0});
            EXPECT_TRUE(phone->ReadFlash(kSystem, 20000) == file);
            Disconnect();
        } else {
            WaitEnded();
            EXPECT_TRUE(
                HasLine("black:Flash incomplete: 1024 of 20000 bytes sent (block 2 was "
                        "not taken after five tries)"));
            Bytes stored = before;
            std::copy(file.begin(), file.begin() + 1024, stored.begin());
            EXPECT_TRUE(phone->ReadFlash(kSystem, 20000) == stored);
        }
    }
}

// The phone opens the upload of a resource block 8.5 s late, after the PC gave up on it (four
// waits of 2 s): the PC cancels it there and lets the line settle, so the late ACK is no answer
// and the exit frame is read as a command, not as the data; the phone's boot ROM then answers the
// next connection, which boots. Real time: the phone's delay is.
TEST_F(ResyncTest, LateOpeningAckOfAnUploadIsCancelledAndTheNextBootWorks) {
    UseRealClock();
    sim::SimConfig cfg;
    cfg.faults.lateAck = {true, 8500, sim::OP_UPLOAD, false};
    StartPhone(cfg);
    EXPECT_EQ(Boot(115200, 1024), 50);
    WaitEnded();
    EXPECT_TRUE(HasLine("red:Error (50) (Serial_XM:354)"));
    EXPECT_TRUE(HasLine("red:Error (50) (Serial_Base:106)"));
    EXPECT_FALSE(HasLine("green:Phone switched to serial mode!"));
    // The late 0x06 never shows as an answer ("Setup comm port (6)").
    for (const auto& line : LinesFrom(0))
        EXPECT_EQ(line.find("(6)"), std::string::npos) << line;
    ASSERT_TRUE(phone->WaitForKind(sim::EventKind::Exit, std::chrono::seconds(5)));
    for (const auto& e : PhoneEvents(sim::EventKind::Protocol))
        EXPECT_EQ(e.text.find("not a block lead"), std::string::npos) << e.text;

    obs.Clear();
    ASSERT_EQ(Boot(115200, 1024), 0);
    EXPECT_TRUE(HasLine("green:Phone switched to serial mode!"));
    EXPECT_EQ(phone->Uploads(), resource.blocks);
    Disconnect();
}

}  // namespace
}  // namespace quorlan::test
