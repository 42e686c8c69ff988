// Dump and flash jobs against the phone simulator, byte for byte.
#include "SimFixture.h"

namespace quorlan::test {
namespace {

using Lines_ = std::vector<std::string>;

// Adds nothing to SimFixture; it gives the dump and flash tests one suite name.
class JobTest : public SimFixture {};

// The four log lines one dumped region writes, in order; offset and size are the hex text the log
// prints, so callers pass them exactly as expected.
Lines_ DumpLines(const std::string& file, const char* offset, const char* size) {
    return {"grey:File = " + file + ", Offset = " + offset + ", Size = " + size,
            "black:Receive started", "black:Receive finished!", "grey:Time elapsed [mm:ss]"};
}

// Same for a flashed region, whose first line has no size.
Lines_ FlashLines(const std::string& file, const char* offset) {
    return {"grey:File = " + file + ", Offset = " + offset, "black:Flash started",
            "black:Flash finished!", "grey:Time elapsed [mm:ss]"};
}

// The parameter is the block size handed to Boot; the expected frames below do not change with it.
class DumpAllTest : public JobTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(DumpAllTest, ThreeRegionsEqualTheFlash) {
    StartPhone();
    ASSERT_EQ(Boot(460800, GetParam()), 0);
    const std::string f[3] = {Path("dump1.bin"), Path("dump2.bin"), Path("dump3.bin")};
    // Frames are counted before the job so that only the job's own frames are indexed below.
    const std::size_t framesBefore = PhoneEvents(sim::EventKind::Frame).size();
    // Mask 7 selects all three regions; elsewhere 1 picks only region 0 and 4 only region 2, so
    // bit i stands for region i.
    RunJob(STATE_DUMP, 7, f[0], f[1], f[2]);

    Lines_ expected;
    // Regions in table order; region 1 ends at 0x2000000 + 0x500000 = 0x2500000, where region 2
    // begins.
    for (const auto& part :
         {DumpLines(f[0], "0x1000000", "0x800000"), DumpLines(f[1], "0x2000000", "0x500000"),
          DumpLines(f[2], "0x2500000", "0x300000")}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(JobLines(), expected);
    auto frames = PhoneEvents(sim::EventKind::Frame);
    // Five frames: the first and last are the same two an empty dump sends, with one between them
    // for each region.
    ASSERT_EQ(frames.size(), framesBefore + 5);
    EXPECT_EQ(frames[framesBefore + 0].bytes, Hex("05 31 18 00 00 00"));
    EXPECT_EQ(frames[framesBefore + 1].bytes, Hex("09 34 00 00 00 01 00 00 80 00"));
    EXPECT_EQ(frames[framesBefore + 2].bytes, Hex("09 34 00 00 00 02 00 00 50 00"));
    EXPECT_EQ(frames[framesBefore + 3].bytes, Hex("09 34 00 00 50 02 00 00 30 00"));
    EXPECT_EQ(frames[framesBefore + 4].bytes, Hex("05 31 36 00 00 00"));
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[i];
        // Each file must hold exactly dumpSize bytes of flash from its region's address.
        EXPECT_TRUE(ReadFile(f[i]) == phone->ReadFlash(r.address, r.dumpSize)) << i;
        // A finished dump leaves no .part file behind.
        EXPECT_FALSE(std::filesystem::exists(f[i] + ".part"));
    }
    EXPECT_EQ(RegionResults(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
    // One Busy for the job; Connected counts two here, and two jobs after one boot count three, so
    // each job adds one.
    EXPECT_EQ(obs.Count(Event::Busy), 1u);
    EXPECT_EQ(obs.Count(Event::Connected), 2u);
    // A successful job plays no alert.
    EXPECT_EQ(sound.alerts.load(), 0);
    Disconnect();
}

// Runs the dump at 1024- and 8192-byte blocks.
INSTANTIATE_TEST_SUITE_P(BlockSizes, DumpAllTest, ::testing::Values(1024u, 8192u));

TEST_F(JobTest, EmptyMaskSendsBothModesAndTouchesNoFile) {
    StartPhone();
    ASSERT_EQ(Boot(), 0);
    // Counting first keeps Boot's frames out of the indices below.
    const std::size_t before = PhoneEvents(sim::EventKind::Frame).size();
    // No byte comes from the phone: the job state alone wakes the worker.
    RunJob(STATE_DUMP, 0, Path("a"), Path("b"), Path("c"));
    RunJob(STATE_FLASH, 0, Path("a"), Path("b"), Path("c"));
    auto frames = PhoneEvents(sim::EventKind::Frame);
    ASSERT_EQ(frames.size(), before + 4);
    EXPECT_EQ(frames[before + 0].bytes, Hex("05 31 18 00 00 00"));
    EXPECT_EQ(frames[before + 1].bytes, Hex("05 31 36 00 00 00"));
    // The flash job's first frame differs from the dump's; its last frame is the same.
    EXPECT_EQ(frames[before + 2].bytes, Hex("05 31 12 00 00 00"));
    EXPECT_EQ(frames[before + 3].bytes, Hex("05 31 36 00 00 00"));
    EXPECT_EQ(obs.Count(Event::Connected), 3u);
    EXPECT_TRUE(RegionResults().empty());
    // Counts the entries in the test folder after both jobs.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);  // only the resource file
    Disconnect();
}

TEST_F(JobTest, FlashThreeRegions) {
    StartPhone();
    ASSERT_EQ(Boot(460800, 8192), 0);
    // 20000 bytes fit region 0; 0x600000 bytes at 0x2000000 reach 0x2600000 and are accepted;
    // 0x300001 is one byte more than region 2's 0x300000 and is refused with code 56.
    const Bytes system = Pattern(20000, 1), image = Pattern(0x600000, 2),
                data = Pattern(0x300001, 3);
    const std::string f[3] = {Path("system.bin"), Path("image.bin"), Path("data.bin")};
    WriteFile(f[0], system);
    WriteFile(f[1], image);
    WriteFile(f[2], data);
    // Read before the job, since writing the image overwrites the first 0x100000 bytes of this
    // range.
    const Bytes dataBefore = phone->ReadFlash(0x2500000, 0x300000);
    RunJob(STATE_FLASH, 7, f[0], f[1], f[2]);

    Lines_ expected = FlashLines(f[0], "0x1000000");
    auto image_ = FlashLines(f[1], "0x2000000");
    expected.insert(expected.end(), image_.begin(), image_.end());
    expected.push_back("grey:File = " + f[2] + ", Offset = 0x2500000");
    // The refused region logs its offset and then two red lines with code 56, with no started,
    // finished or time lines.
    expected.push_back("red:File is too big or Address wrong (56) (Serial_XM:535)");
    expected.push_back("red:File is too big or Address wrong (56) (Serial_Base:200)");
    EXPECT_EQ(JobLines(), expected);

    // System went as blocks of 8192, 8192, 3616; no block crossed a sector.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> systemBlocks;
    // Only blocks below 0x2000000 belong to the system file; each is kept as (block number,
    // length), and 8192 + 8192 + 3616 = 20000.
    for (const auto& e : PhoneEvents(sim::EventKind::BlockReceived)) {
        if (e.opcode == CMD_WRITE && e.address < 0x2000000)
            systemBlocks.emplace_back(e.number, e.length);
    }
    EXPECT_EQ(systemBlocks, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                {1, 8192}, {2, 8192}, {3, 3616}}));
    EXPECT_TRUE(phone->Violations().empty());
    EXPECT_TRUE(phone->ReadFlash(0x1000000, 20000) == system);
    EXPECT_TRUE(phone->ReadFlash(0x2000000, 0x600000) == image);
    // The refused Data file sent nothing: the flash past the Image file is as it was.
    EXPECT_TRUE(phone->ReadFlash(0x2600000, 0x200000) ==
                Bytes(dataBefore.begin() + 0x100000, dataBefore.end()));
    int writes = 0;
    for (auto op : FrameOpcodes())
        writes += op == CMD_WRITE ? 1 : 0;
    // One write frame for each accepted file, none for the refused one.
    EXPECT_EQ(writes, 2);
    // Region 2 reports 56, the others 0.
    EXPECT_EQ(RegionResults(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 56}}));
    EXPECT_EQ(obs.Count(Event::Connected), 2u);
    Disconnect();
}

TEST_F(JobTest, MissingFlashFileIsRefusedInEveryRegion) {
    StartPhone();
    ASSERT_EQ(Boot(), 0);
    const std::string missing = Path("missing.bin");
    RunJob(STATE_FLASH, 7, missing, missing, missing);
    Lines_ expected;
    const char* offsets[3] = {"0x1000000", "0x2000000", "0x2500000"};
    // The site number in the second red line differs per region, while the first red line stays
    // the same.
    const int sites[3] = {184, 192, 200};
    for (int i = 0; i < 3; ++i) {
        expected.push_back("grey:File = " + missing + ", Offset = " + offsets[i]);
        expected.push_back("red:File is too big or Address wrong (56) (Serial_XM:535)");
        expected.push_back("red:File is too big or Address wrong (56) (Serial_Base:" +
                           std::to_string(sites[i]) + ")");
    }
    EXPECT_EQ(JobLines(), expected);
    // A missing file never leads to a write frame.
    for (auto op : FrameOpcodes())
        EXPECT_NE(op, CMD_WRITE);
    Disconnect();
}

// A dump file that cannot be created refuses the region before anything is asked of the phone.
TEST_F(JobTest, DumpFileThatCannotBeCreated) {
    StartPhone();
    ASSERT_EQ(Boot(), 0);
    const std::string file = Path("no-such-dir/dump3.bin");
    // Mask 4 asks for region 2 only, so the first two paths may be empty.
    RunJob(STATE_DUMP, 4, "", "", file);
    EXPECT_EQ(JobLines(), (Lines_{"grey:File = " + file + ", Offset = 0x2500000, Size = 0x300000",
                                  "black:Data BIN (3 Mb): cannot write " + file + ": the folder " +
                                      Path("no-such-dir") + " does not exist",
                                  "red:Can't open file (15) (Serial_XM:435)",
                                  "red:Can't open file (15) (Serial_Base:151)"}));
    // The refusal comes before any read frame is sent.
    for (auto op : FrameOpcodes())
        EXPECT_NE(op, CMD_READ);
    EXPECT_EQ(RegionResults(), (std::vector<std::pair<int, int>>{{2, 15}}));
    // Connected counts the same two as a full dump, though the region was refused.
    EXPECT_EQ(obs.Count(Event::Connected), 2u);
    Disconnect();
}

// A stop during a dump: CAN after the block in progress, the earlier dump kept, the partial data
// in .part, and the region reported as failed.
TEST_F(JobTest, StopDuringADump) {
    StartPhone();
    // 115200 baud with 8192-byte blocks; the block size sets the arithmetic below.
    ASSERT_EQ(Boot(115200, 8192), 0);
    const std::string file = Path("dump1.bin");
    // A file already at the target path must survive the stop.
    WriteFile(file, Str("an earlier good dump"));
    obs.SetOnEvent([this](const Event& e) {
        // The progress step reporting 3 * 8192 = 24576 bytes marks the end of block 3; the stop is
        // asked from the observer hook while block 4 is on its way.
        if (e.kind == Event::ProgressStep && e.a == 3 * 8192)
            link->RequestStop();
    });
    RunJob(STATE_DUMP, 1, file);
    // The files are read only after the worker has ended.
    WaitEnded();
    EXPECT_EQ(ReadFile(file), Str("an earlier good dump"));
    // Block 4 was in progress when the stop was seen: it is stored, then cancelled.
    EXPECT_TRUE(ReadFile(file + ".part") == phone->ReadFlash(0x1000000, 4 * 8192));
    // The phone's answers per block: the same one after blocks 1 to 3, a different one after block
    // 4.
    std::vector<std::uint32_t> answers;
    for (const auto& e : PhoneEvents(sim::EventKind::BlockSent))
        answers.push_back(e.value);
    EXPECT_EQ(answers, (std::vector<std::uint32_t>{0x06, 0x06, 0x06, 0x18}));
    const Lines_ lines = JobLines();
    // A stop the user asked for is no failure: one line says what was kept, nothing is red.
    const Lines_ tail(lines.end() - 5, lines.end());
    // Only the last five lines are checked; 32768 is 4 * 8192, the bytes in .part, and 8388608 is
    // region 0's 0x800000.
    EXPECT_EQ(tail, (Lines_{"grey:Time elapsed [mm:ss]", "grey:Response [0x43]",
                            "black:Stopped as asked: System BIN (8 Mb), 32768 of 8388608 bytes "
                            "received, kept in " +
                                file + ".part",
                            "grey:Thread exit normally", "black:Com port closed"}));
    EXPECT_EQ(sound.alerts.load(), 0);
    // The region is still reported, with ERR_STOPPED.
    EXPECT_EQ(RegionResults(), (std::vector<std::pair<int, int>>{{0, ERR_STOPPED}}));
}

}  // namespace
}  // namespace quorlan::test
