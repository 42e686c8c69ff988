// A dump cut short and continued: the finished file is the phone's flash byte for byte, the second
// read starts where the first one stopped, and a part that no longer matches the phone, or that
// proves nothing (all erased flash), is dumped again from the start.
#include "SimFixture.h"

namespace quorlan::test {
namespace {

using Lines_ = std::vector<std::string>;

constexpr std::uint32_t kData = 0x2500000, kDataSize = 0x300000;
constexpr std::uint32_t kBlock = 8192;
constexpr std::uint32_t kFrame = kBlock + 7;  // lead, number, length, payload, checksum

class ResumeTest : public SimFixture {
protected:
    // A phone whose line hangs up after `bytes` bytes of the Data region's read; returns the
    // bytes the cut dump stored.
    std::uint64_t CutDump(std::uint64_t bytes, const std::string& file) {
        sim::SimConfig cfg;
        cfg.seed = seed;
        cfg.faults.countFrom = sim::OP_READ;
        cfg.faults.hangUpAfter = bytes;
        NewPhone(cfg);
        EXPECT_EQ(Boot(115200, kBlock), 0);
        RunJob(Job{JobKind::Dump, 4, {"", "", file}});
        WaitEnded();
        return ReadFile(file + ".part").size();
    }
    void NewPhone(sim::SimConfig cfg) {
        phone.reset();
        if (loaderFd >= 0)
            ::close(loaderFd);
        loaderFd = -1;
        obs.Clear();
        StartPhone(cfg);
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
        {"in the middle", 192ull * kFrame + 100, 192 * kBlock},
        {"in the last block", 383ull * kFrame + 5000, 383 * kBlock},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.where);
        const std::string file = Path("data.bin");
        ASSERT_EQ(CutDump(c.bytes, file), c.kept);
        EXPECT_FALSE(std::filesystem::exists(file));

        NewPhone(Plain());
        ASSERT_EQ(Boot(115200, kBlock), 0);
        Job job{JobKind::Dump, 4, {"", "", file}};
        job.resume = {false, false, true};
        RunJob(job);
        EXPECT_EQ(JobResults(), std::vector<int>{0});
        EXPECT_TRUE(ReadFile(file) == phone->ReadFlash(kData, kDataSize));
        EXPECT_TRUE(HasLine("black:Data BIN (3 Mb): resumed at " + std::to_string(c.kept) +
                            " of 3145728 bytes"));
        // Three stored blocks read again (fewer when there are fewer), then the rest, from where
        // the first dump stopped: nothing else is read twice.
        const auto reads = Reads();
        ASSERT_GE(reads.size(), 2u);
        const std::size_t compared = reads.size() - 1;
        EXPECT_LE(compared, 3u);
        for (std::size_t i = 0; i < compared; ++i) {
            EXPECT_EQ(reads[i].second, kBlock);
            EXPECT_LT(reads[i].first, kData + c.kept);
        }
        EXPECT_EQ(reads.back(),
                  (std::pair<std::uint32_t, std::uint32_t>{kData + c.kept, kDataSize - c.kept}));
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
             p.WriteFlash(kData + 17, {0x5A, 0xA5});
         },
         nullptr,
         "black:Data BIN (3 Mb): the phone's flash differs from the earlier dump: starting "
         "over"},
        {"all erased",
         [](sim::Simulator& p) {
             p.WriteFlash(kData, std::vector<std::uint8_t>(64 * kBlock, 0xFF));
         },
         [](sim::Simulator& p) {
             p.WriteFlash(kData, std::vector<std::uint8_t>(64 * kBlock, 0xFF));
         },
         "black:Data BIN (3 Mb): what was stored is all erased flash, which any phone would "
         "match: starting over"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path("data.bin");
        sim::SimConfig cut;
        cut.seed = seed;
        cut.faults.countFrom = sim::OP_READ;
        cut.faults.hangUpAfter = 40ull * kFrame + 10;
        NewPhone(cut);
        if (c.before)
            c.before(*phone);
        ASSERT_EQ(Boot(115200, kBlock), 0);
        RunJob(Job{JobKind::Dump, 4, {"", "", file}});
        WaitEnded();
        ASSERT_EQ(ReadFile(file + ".part").size(), 40u * kBlock);

        NewPhone(Plain());
        c.change(*phone);
        ASSERT_EQ(Boot(115200, kBlock), 0);
        Job job{JobKind::Dump, 4, {"", "", file}};
        job.resume = {false, false, true};
        RunJob(job);
        EXPECT_EQ(JobResults(), std::vector<int>{0});
        EXPECT_TRUE(HasLine(c.why));
        EXPECT_TRUE(ReadFile(file) == phone->ReadFlash(kData, kDataSize));
        // The whole region was read again.
        const auto reads = Reads();
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads.back(), (std::pair<std::uint32_t, std::uint32_t>{kData, kDataSize}));
        Disconnect();
        std::filesystem::remove(file);
        std::filesystem::remove(file + ".sha256");
    }
}

}  // namespace
}  // namespace quorlan::test
