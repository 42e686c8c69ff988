// The phone's faults, one table: what the link reports and how each job ends.
#include <functional>

#include "SimFixture.h"

namespace quorlan::test {
namespace {

using Lines_ = std::vector<std::string>;

// Runs each fault case on its own simulated phone through boot and one job, then compares the
// job's text lines and per-region results with the case's table. A FaultCase holds the fault
// written into the simulator config, the job and region mask, the expected lines and results,
// whether the worker ends, and an optional extra check. The test body fills in the fixture's f1 to
// f3 paths and writes the flash inputs before RunJob, and the checks read them afterwards.
// Expected lines may name files as @1 or @3, and these are replaced with f1 and f3 before
// comparing.
struct FaultCase {
    const char* name;
    std::function<void(sim::SimFaults&)> inject;
    std::int32_t job;
    std::uint32_t mask;
    Lines_ lines;  // the job's lines; "<crc>" stands for the checked CRC mismatch line
    // Expected (region, result) pairs, in the order RegionResults returns them.
    std::vector<std::pair<int, int>> results;
    // When true, the test waits for the worker to end and then checks the loader exit, the count
    // of write frames, the untouched Image region and the closed port.
    bool workerEnds;
    std::function<void(class FaultTest&)> check;
};

class FaultTest : public SimFixture, public ::testing::WithParamInterface<FaultCase> {
public:
    std::string f1, f2, f3;
    Bytes system = Pattern(20000, 11);
    // Counts the simulator's events of one kind that pass the predicate, such as frames with a
    // given opcode or blocks with a given number.
    int Count(sim::EventKind kind, std::function<bool(const sim::Event&)> pred) {
        int n = 0;
        for (const auto& e : PhoneEvents(kind))
            n += pred(e) ? 1 : 0;
        return n;
    }
};

// The Data line: 0x2500000 is where Image, starting at 0x2000000, ends after its 0x500000 (5 MiB),
// and 0x300000 is 3 MiB.
const std::string kDataLine = "grey:File = @3, Offset = 0x2500000, Size = 0x300000";
const std::string kSystemLine = "grey:File = @1, Offset = 0x1000000";
// The hint lines that follow a report once per connection.
const std::string kRefusedHint =
    "black:The loader refused the command: try a smaller block size or a lower speed in Options, "
    "or switch the phone off and connect again.";
const std::string kCrcHint =
    "black:Blocks arrived damaged and were asked for again: the line is noisy; try a lower speed "
    "or another cable.";

// Masks use one bit per region: 1 is System, 3 is System and Image, 4 is Data alone.
std::vector<FaultCase> Cases() {
    return {
        {"crc error",
         [](sim::SimFaults& f) {
             f.corruptCrc = {true, 2, 0x34, false};
         },
         STATE_DUMP,
         4,
         {kDataLine, "black:Receive started", "<crc>", "red:XM CRC Error (58) (Serial_XM:312)",
          kCrcHint, "black:Receive finished!", "grey:Time elapsed [mm:ss]"},
         {{2, 0}},
         false,
         [](FaultTest& t) {
             // The dump file still equals the Data region byte for byte, even though a mismatch
             // line was logged.
             EXPECT_TRUE(ReadFile(t.f3) == t.phone->ReadFlash(0x2500000, 0x300000));
             EXPECT_EQ(
                 t.Count(sim::EventKind::BlockSent,
                         [](const sim::Event& e) { return e.number == 2 && e.value == 0x16; }),
                 1);
         }},
        {"duplicated block",
         [](sim::SimFaults& f) {
             f.duplicateBlock = {true, 2, 0x34, false};
         },
         STATE_DUMP,
         4,
         {kDataLine, "black:Receive started", "black:Receive finished!",
          "grey:Time elapsed [mm:ss]"},
         {{2, 0}},
         false,
         [](FaultTest& t) {
             // Block 2 goes out twice, yet the file still matches the flash, so the second copy
             // adds no extra data to it.
             EXPECT_EQ(t.Count(sim::EventKind::BlockSent,
                               [](const sim::Event& e) { return e.number == 2; }),
                       2);
             EXPECT_TRUE(ReadFile(t.f3) == t.phone->ReadFlash(0x2500000, 0x300000));
         }},
        {"ten NAKs then ACK",
         [](sim::SimFaults& f) {
             f.nakBlock = {true, 1, 0x35, false};
             f.nakCount = 10;
             f.nakByte = 0x16;
         },
         STATE_FLASH,
         1,
         {kSystemLine, "black:Flash started", "black:Flash finished!", "grey:Time elapsed [mm:ss]"},
         {{0, 0}},
         false,
         [](FaultTest& t) {
             // Ten refused tries plus the one accepted try make 11 receipts of block 1 under the
             // write opcode 0x35.
             EXPECT_EQ(
                 t.Count(sim::EventKind::BlockReceived,
                         [](const sim::Event& e) { return e.opcode == 0x35 && e.number == 1; }),
                 11);
             EXPECT_TRUE(t.phone->ReadFlash(0x1000000, 20000) == t.system);
         }},
        {"abort answer to a sent block",
         [](sim::SimFaults& f) {
             // Only the first 8192-byte block of the 20000-byte System file goes out before the
             // phone's 0x45 reply, which becomes error 69 for both System and Image, and the
             // worker ends.
             f.abortBlock = {true, 2, 0x35, false};
         },
         STATE_FLASH,
         3,
         {kSystemLine, "black:Flash started", "red:Error (51) (Serial_XM:173)",
          "black:Flash finished!",
          "black:Flash incomplete: 8192 of 20000 bytes sent (the phone aborted the transfer)",
          "grey:Time elapsed [mm:ss]", "grey:Response [0x45]", "red:Error (69) (Serial_XM:591)",
          "red:Error (69) (Serial_Base:184)", "grey:Thread exit normally", "black:Com port closed"},
         {{0, 69}, {1, 69}},
         true,
         [](FaultTest& t) {
             // No CAN after an abort: the phone saw nothing it did not expect.
             EXPECT_TRUE(t.PhoneEvents(sim::EventKind::Protocol).empty());
         }},
        {"MODE_FLASH refused",
         [](sim::SimFaults& f) {
             // 0x31 with 0x12 is the flash-mode frame, as in FrameTest; the phone answers 0x40,
             // reported as error 64, so no region line is written and no flash starts.
             f.results.push_back({0x31, 0x40, false, 0x12});
         },
         STATE_FLASH,
         1,
         {"grey:Response [0x40]", "red:Error (64) (Serial_Base:177)", kRefusedHint},
         {{0, 64}},
         false,
         [](FaultTest& t) {
             EXPECT_EQ(t.obs.Count(Event::Connected), 1u);  // the boot's only
             // The worker still serves the connection: a later job runs.
             t.RunJob(STATE_DUMP, 0);
             // A dump with mask 0 connects again, and the job results list the refused flash (64)
             // followed by a success.
             EXPECT_EQ(t.obs.Count(Event::Connected), 2u);
             EXPECT_EQ(t.JobResults(), (std::vector<int>{64, 0}));
             EXPECT_TRUE(t.link->PortOpen());
         }},
        {"nonzero result after a flash",
         [](sim::SimFaults& f) {
             // The write opcode 0x35 gets reply 0x42 (66) after the System flash has finished, so
             // both selected regions end with 66 and the worker exits.
             f.results.push_back({0x35, 0x42, false, {}});
         },
         STATE_FLASH,
         3,
         {kSystemLine, "black:Flash started", "black:Flash finished!", "grey:Time elapsed [mm:ss]",
          "grey:Response [0x42]", "red:Error (66) (Serial_XM:591)", kRefusedHint,
          "red:Error (66) (Serial_Base:184)", "grey:Thread exit normally", "black:Com port closed"},
         {{0, 66}, {1, 66}},
         true,
         nullptr},
    };
}

TEST_P(FaultTest, ReportsAndOutcome) {
    const FaultCase& c = GetParam();
    sim::SimConfig cfg;
    c.inject(cfg.faults);
    StartPhone(cfg);
    // Boot must succeed with 8192-byte blocks; the CRC check below reads one block of exactly that
    // size.
    ASSERT_EQ(Boot(115200, 8192), 0);
    f1 = Path("one.bin");
    f2 = Path("two.bin");
    f3 = Path("three.bin");
    // Only flash jobs read input files; f3 is left unwritten because the dump job writes it.
    if (c.job == STATE_FLASH) {
        WriteFile(f1, system);
        WriteFile(f2, Pattern(20000, 12));
    }
    // Snapshots of the Image region and of the write-frame count, used after a worker end to show
    // that exactly one write went out and Image was left as it was.
    const Bytes imageBefore = phone->ReadFlash(0x2000000, 20000);
    const std::size_t writesBefore = static_cast<std::size_t>(
        Count(sim::EventKind::Frame, [](const sim::Event& e) { return e.opcode == 0x35; }));
    RunJob(c.job, c.mask, f1, f2, f3);
    if (c.workerEnds)
        WaitEnded();

    Lines_ lines = JobLines();
    // Each CRC mismatch line is checked and then replaced with "<crc>": its computed value must be
    // the CRC16 of the second 8192-byte Data block, and its sent value must be lower-case hex with
    // no leading zero.
    for (auto& l : lines) {
        // "black:0x<sent> (phone sent) != 0x<computed> (i receive)", lower case, no leading zeros
        const std::string head = "black:0x", mid = " (phone sent) != 0x", tail = " (i receive)";
        const auto m = l.find(mid);
        // Lines that lack the head, the marker or the tail are left as they are; the size test
        // stops compare from starting before the string.
        if (l.rfind(head, 0) != 0 || m == std::string::npos || l.size() < tail.size() ||
            l.compare(l.size() - tail.size(), tail.size(), tail) != 0) {
            continue;
        }
        const std::string sent = l.substr(head.size(), m - head.size());
        const std::string computed =
            l.substr(m + mid.size(), l.size() - tail.size() - m - mid.size());
        const Bytes block = phone->ReadFlash(0x2500000 + 8192, 8192);
        char want[8];
        // %x prints lower case with no leading zeros, which is the line's own format.
        std::snprintf(want, sizeof want, "%x", Crc16(block.data(), block.size()));
        EXPECT_EQ(computed, want);
        EXPECT_FALSE(sent.empty());
        EXPECT_NE(sent[0], '0');
        EXPECT_EQ(sent.find_first_not_of("0123456789abcdef"), std::string::npos);
        l = "<crc>";
    }
    Lines_ expected = c.lines;
    for (auto& l : expected) {
        if (auto at = l.find("@1"); at != std::string::npos)
            l.replace(at, 2, f1);
        if (auto at = l.find("@3"); at != std::string::npos)
            l.replace(at, 2, f3);
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(RegionResults(), c.results);
    if (c.workerEnds) {
        // The link closed after telling the loader to exit; the Image region was never written.
        EXPECT_TRUE(phone->WaitForKind(sim::EventKind::Exit, std::chrono::seconds(5)).has_value());
        EXPECT_EQ(static_cast<std::size_t>(Count(
                      sim::EventKind::Frame, [](const sim::Event& e) { return e.opcode == 0x35; })),
                  writesBefore + 1);
        EXPECT_TRUE(phone->ReadFlash(0x2000000, 20000) == imageBefore);
        EXPECT_FALSE(link->PortOpen());
    }
    if (c.check)
        c.check(*this);
}

// Test parameter names may hold only letters, digits and underscores, so "crc error" becomes
// crc_error.
INSTANTIATE_TEST_SUITE_P(Phone, FaultTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             std::string n = info.param.name;
                             for (auto& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return n;
                         });

}  // namespace
}  // namespace quorlan::test
