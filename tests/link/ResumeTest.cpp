// A dump cut short and continued: the finished file is the phone's flash byte for byte, the second
// read starts where the first one stopped, and a part that no longer matches the phone, or that
// proves nothing (all erased flash), is dumped again from the start. The Image region stands for
// the regions that change only when flashed; a Data dump, which the phone's own software keeps
// changing, is never continued.
#include "SimFixture.h"

namespace quorlan::test {
namespace {

using Lines_ = std::vector<std::string>;

constexpr std::uint32_t kImage = 0x2000000, kImageSize = 0x500000;
constexpr std::uint32_t kData = 0x2500000, kDataSize = 0x300000;
constexpr std::uint32_t kBlock = 8192;
constexpr std::uint32_t kFrame = kBlock + 7;  // lead, number, length, payload, checksum

class ResumeTest : public SimFixture {
protected:
    // A phone whose line hangs up after `bytes` bytes of the region's read (1 Image, 2 Data);
    // returns the bytes the cut dump stored.
    std::uint64_t CutDump(std::uint64_t bytes, const std::string& file, int region = 1) {
        sim::SimConfig cfg;
        cfg.seed = seed;
        cfg.faults.countFrom = sim::OP_READ;
        cfg.faults.hangUpAfter = bytes;
        NewPhone(cfg);
        EXPECT_EQ(Boot(115200, kBlock), 0);
        RunJob(ResumeJob(file, region, false));
        WaitEnded();
        return ReadFile(file + ".part").size();
    }
    static Job ResumeJob(const std::string& file, int region, bool resume) {
        Job job{JobKind::Dump, RegionTable[static_cast<std::size_t>(region)].maskBit, {}};
        job.files[static_cast<std::size_t>(region)] = file;
        job.resume[static_cast<std::size_t>(region)] = resume;
        return job;
    }
    // The reads the phone was asked for, as (address, length).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Reads() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& e : PhoneEvents(sim::EventKind::Frame)) {
            if (e.opcode == CMD_READ)
                out.emplace_back(e.arg1, e.arg2);
        }
        return out;
    }
    bool HasLine(const std::string& line) const {
        const Lines_ lines = LinesFrom(0);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    sim::SimConfig Plain() const {
        sim::SimConfig cfg;
        cfg.seed = seed;
        return cfg;
    }

    std::uint64_t seed = 5;
};

TEST_F(ResumeTest, CutAtThreePointsAndContinuedIsTheWholeRegion) {
    struct Cut {
        const char* where;
        std::uint64_t bytes;  // of the read, counted from its command
        std::uint32_t kept;   // whole blocks stored when the line went
    } cuts[] = {
        {"in the second block", kFrame + 4000, kBlock},
        {"in the middle", 320ull * kFrame + 100, 320 * kBlock},
        {"in the last block", 639ull * kFrame + 5000, 639 * kBlock},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.where);
        const std::string file = Path("image.bin");
        ASSERT_EQ(CutDump(c.bytes, file), c.kept);
        EXPECT_FALSE(std::filesystem::exists(file));

        NewPhone(Plain());
        ASSERT_EQ(Boot(115200, kBlock), 0);
        RunJob(ResumeJob(file, 1, true));
        EXPECT_EQ(JobResults(), std::vector<int>{0});
        EXPECT_TRUE(ReadFile(file) == phone->ReadFlash(kImage, kImageSize));
        EXPECT_TRUE(HasLine("black:Image BIN (5 Mb): resumed at " + std::to_string(c.kept) +
                            " of 5242880 bytes"));
        // Three stored blocks read again (fewer when there are fewer), then the rest, from where
        // the first dump stopped: nothing else is read twice.
        const auto reads = Reads();
        ASSERT_GE(reads.size(), 2u);
        const std::size_t compared = reads.size() - 1;
        EXPECT_LE(compared, 3u);
        for (std::size_t i = 0; i < compared; ++i) {
            EXPECT_EQ(reads[i].second, kBlock);
            EXPECT_LT(reads[i].first, kImage + c.kept);
        }
        EXPECT_EQ(reads.back(),
                  (std::pair<std::uint32_t, std::uint32_t>{kImage + c.kept, kImageSize - c.kept}));
        // Finished: no part and no record are left, and the checksum is beside the file.
        EXPECT_FALSE(std::filesystem::exists(file + ".part"));
        EXPECT_FALSE(std::filesystem::exists(file + ".part.info"));
        EXPECT_TRUE(std::filesystem::exists(file + ".sha256"));
        Disconnect();
        std::filesystem::remove(file);
        std::filesystem::remove(file + ".sha256");
    }
}

// Never a spliced dump: a phone whose flash changed since the cut, and a part that is all erased
// flash (which any phone would match), are dumped again from the start, and the log says why.
TEST_F(ResumeTest, ChangedOrErasedFlashStartsOver) {
    struct Case {
        const char* name;
        std::function<void(sim::Simulator&)> change;
        std::function<void(sim::Simulator&)> before;  // the flash of the first phone
        std::string why;
    } cases[] = {
        // Another phone, or one flashed since: its first block is not what was stored.
        {"the flash changed in the stored part",
         [](sim::Simulator& p) {
             p.WriteFlash(kImage + 17, {0x5A, 0xA5});
         },
         nullptr,
         "black:Image BIN (5 Mb): the phone's flash differs from the earlier dump: starting "
         "over"},
        {"all erased",
         [](sim::Simulator& p) {
             p.WriteFlash(kImage, std::vector<std::uint8_t>(64 * kBlock, 0xFF));
         },
         [](sim::Simulator& p) {
             p.WriteFlash(kImage, std::vector<std::uint8_t>(64 * kBlock, 0xFF));
         },
         "black:Image BIN (5 Mb): what was stored is all erased flash, which any phone would "
         "match: starting over"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path("image.bin");
        sim::SimConfig cut;
        cut.seed = seed;
        cut.faults.countFrom = sim::OP_READ;
        cut.faults.hangUpAfter = 40ull * kFrame + 10;
        NewPhone(cut);
        if (c.before)
            c.before(*phone);
        ASSERT_EQ(Boot(115200, kBlock), 0);
        RunJob(ResumeJob(file, 1, false));
        WaitEnded();
        ASSERT_EQ(ReadFile(file + ".part").size(), 40u * kBlock);

        NewPhone(Plain());
        c.change(*phone);
        ASSERT_EQ(Boot(115200, kBlock), 0);
        RunJob(ResumeJob(file, 1, true));
        EXPECT_EQ(JobResults(), std::vector<int>{0});
        EXPECT_TRUE(HasLine(c.why));
        EXPECT_TRUE(ReadFile(file) == phone->ReadFlash(kImage, kImageSize));
        // The whole region was read again.
        const auto reads = Reads();
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads.back(), (std::pair<std::uint32_t, std::uint32_t>{kImage, kImageSize}));
        Disconnect();
        std::filesystem::remove(file);
        std::filesystem::remove(file + ".sha256");
    }
}

// The phone's own software writes the Data region whenever it runs: a change in one early block
// between a cut dump and its resume is one that no three compared blocks would see. A Data dump
// therefore starts over even when asked to continue, and the result is the phone's Data exactly.
TEST_F(ResumeTest, DataStartsOverEvenWhenAskedToContinue) {
    const std::string file = Path("data.bin");
    ASSERT_EQ(CutDump(40ull * kFrame + 10, file, 2), 40u * kBlock);
    NewPhone(Plain());
    // Block 3 of the 40 stored: neither the first, the middle nor the last one.
    phone->WriteFlash(kData + 2 * kBlock + 100, {0x12, 0x34, 0x56});
    ASSERT_EQ(Boot(115200, kBlock), 0);
    RunJob(ResumeJob(file, 2, true));
    EXPECT_EQ(JobResults(), std::vector<int>{0});
    EXPECT_TRUE(ReadFile(file) == phone->ReadFlash(kData, kDataSize));
    // One read of the whole region: nothing stored was compared or kept.
    EXPECT_EQ(Reads(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kData, kDataSize}}));
    for (const auto& line : LinesFrom(0))
        EXPECT_EQ(line.find("resumed at"), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));
    EXPECT_FALSE(std::filesystem::exists(file + ".part.info"));
    Disconnect();
}

}  // namespace
}  // namespace quorlan::test
