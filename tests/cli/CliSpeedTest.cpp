// The automatic speed of quorlan-cli against the phone simulator over a real pseudo-terminal: a
// line that garbles every block above a speed, a phone that refuses the fastest speed, the speed
// in the progress lines. Files are compared byte for byte with the simulator's flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <regex>

#include "CliFixture.h"

namespace quorlan::cli {
namespace {

constexpr std::uint32_t kDataAddress = 0x2500000;

class CliSpeed : public CliAgainstSimulator {
protected:
    // A loader resource file without resource blocks: the boot sends no blocks, so the first
    // blocks on the line are the job's.
    void LoaderWithoutBlocks() {
        sim::LoaderResource res = sim::MakeSyntheticResource(1);
        res.blocks.clear();
        std::string error;
        ASSERT_TRUE(sim::WriteResourceFile(dir_ / "Quorlan.res", res, &error)) << error;
    }

    // The addresses of the phone's CMD_READ or CMD_WRITE frames, in order.
    std::vector<std::uint32_t> TransferAddresses(std::uint8_t op) const {
        std::vector<std::uint32_t> out;
        for (const sim::Event& e : sim_->Events()) {
            if (e.kind == sim::EventKind::Frame && e.opcode == op)
                out.push_back(e.arg1);
        }
        return out;
    }

    // The phone's speed changes while the loader runs (after the boot ROM's 115200, before the
    // exit back to the boot ROM).
    std::vector<std::uint32_t> Speeds() const {
        std::vector<std::uint32_t> out;
        bool loader = false;
        for (const sim::Event& e : sim_->Events()) {
            if (e.kind == sim::EventKind::Exit)
                break;
            if (e.kind != sim::EventKind::Speed)
                continue;
            if (loader)
                out.push_back(e.value);
            loader = loader || e.value == 115200;
        }
        return out;
    }
};

// Above the line's limit every block arrives damaged: the dump and the flash step down and end
// byte-exact. A dump goes on from the last block it stored; a flash starts again at the start
// of the sector that holds the first block not taken (Data: 64 KiB sectors).
TEST_F(CliSpeed, AutoSpeedStepsDownAndEndsByteExact) {
    struct Case {
        const char* name;
        bool flash;
        std::uint32_t garbleAbove;
        std::uint32_t fromBlock;  // the first block garbled in a transfer
        std::vector<std::uint32_t> speeds;
        std::vector<std::string> steps;
        std::vector<std::uint32_t> addresses;  // of the transfers
    } cases[] = {
        {"dump, failing mid-transfer",
         false,
         230400,
         70,
         {460800, 230400},
         {"line errors at 460800 bit/s: continuing at 230400"},
         {kDataAddress, kDataAddress + 69 * 1024}},
        {"dump, down to 115200",
         false,
         115200,
         1,
         {460800, 230400, 115200},
         {"line errors at 460800 bit/s: continuing at 230400",
          "line errors at 230400 bit/s: continuing at 115200"},
         {kDataAddress, kDataAddress, kDataAddress}},
        {"flash, failing mid-sector",
         true,
         230400,
         70,
         {460800, 230400},
         {"line errors at 460800 bit/s: continuing at 230400"},
         {kDataAddress, kDataAddress + 0x10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderWithoutBlocks();
        sim::SimConfig cfg;
        cfg.faults.garbleAbove = c.garbleAbove;
        cfg.faults.garbleFromBlock = c.fromBlock;
        StartSim(cfg);
        const std::string data = RandomBytes(200 * 1024 + 5, 11);
        WriteFile(dir_ / "data.bin", data);
        const std::vector<std::string> job =
            c.flash ? std::vector<std::string>{"flash", "--data", "data.bin"}
                    : std::vector<std::string>{"dump", "--data", "dump.bin", "--overwrite"};
        std::vector<std::string> args = {"--speed", "auto", "--quiet"};
        args.insert(args.end(), job.begin(), job.end());
        const RunResult r = RunCli(Args(args), dir_.Path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        if (c.flash) {
            EXPECT_TRUE(Bytes(sim_->ReadFlash(kDataAddress, data.size())) == data);
        } else {
            EXPECT_TRUE(ReadText(dir_ / "dump.bin") ==
                        Bytes(sim_->ReadFlash(kDataAddress, REGIONS[2].size)));
        }
        const std::vector<std::string> lines = LogTexts(r.out);
        EXPECT_EQ(lines.front(),
                  "Using " + sim_->DevicePath() + ", speed 460800, block 1024 bytes [1.0.5.5]");
        std::vector<std::string> steps;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(steps),
                     [](const std::string& l) { return l.rfind("line errors at ", 0) == 0; });
        EXPECT_EQ(steps, c.steps) << r.out;
        EXPECT_EQ(Speeds(), c.speeds);
        EXPECT_EQ(TransferAddresses(c.flash ? sim::OP_WRITE : sim::OP_READ), c.addresses);
        EXPECT_TRUE(sim_->SpeedMismatches().empty());
        EXPECT_TRUE(sim_->Violations().empty());
        ExpectCleanEnd(r);
        sim_.reset();
    }
}

// The boot's loader blocks meet the line's limit first: the boot steps down, the dump runs at the
// slower speed from its start.
TEST_F(CliSpeed, BootStepsDownWhenTheLoaderBlocksAreDamaged) {
    sim::SimConfig cfg;
    cfg.faults.garbleAbove = 230400;
    StartSim(cfg);
    const RunResult r =
        RunCli(Args({"--speed", "auto", "--quiet", "dump", "--data", "d.bin"}), dir_.Path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(ReadText(dir_ / "d.bin") == Bytes(sim_->ReadFlash(kDataAddress, REGIONS[2].size)));
    EXPECT_NE(r.out.find("line errors at 460800 bit/s: continuing at 230400"), std::string::npos)
        << r.out;
    EXPECT_EQ(Speeds(), (std::vector<std::uint32_t>{460800, 230400}));
    ExpectCleanEnd(r);
}

// A fixed speed never changes: the same line fails the dump, and the hint names the automatic
// choice.
TEST_F(CliSpeed, FixedSpeedFailsOnTheSameLineWithTheHint) {
    LoaderWithoutBlocks();
    sim::SimConfig cfg;
    cfg.faults.garbleAbove = 230400;
    StartSim(cfg);
    const RunResult r =
        RunCli(Args({"--speed", "460800", "--quiet", "dump", "--data", "d.bin"}), dir_.Path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Hints go to standard error.
    EXPECT_NE(r.err.find("The line does not carry this speed: the automatic choice (\"Fastest\" "
                         "in Options, --speed auto) steps down to a speed it carries."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("line errors at"), std::string::npos) << r.out;
    EXPECT_EQ(Speeds(), (std::vector<std::uint32_t>{460800}));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "d.bin"));
}

// A flash at a fixed speed on the same line ends too: a block the phone keeps refusing as
// damaged is given up after a bounded number of NAKs, with the same hint, and the run says the
// flash is incomplete.
TEST_F(CliSpeed, FixedSpeedFlashOnADamagingLineEnds) {
    LoaderWithoutBlocks();
    sim::SimConfig cfg;
    cfg.faults.garbleAbove = 230400;
    StartSim(cfg);
    const std::string image(20000, '\x5A');
    WriteFile(dir_ / "in.bin", image);
    const RunResult r =
        RunCli(Args({"--speed", "460800", "--quiet", "flash", "--data", "in.bin"}), dir_.Path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("the automatic choice (\"Fastest\" in Options, --speed auto)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Speeds(), (std::vector<std::uint32_t>{460800}));
}

// A phone whose line cannot make 460800 refuses it; the automatic speed asks for 230400 next. A
// fixed 460800 stays at 115200 on the same phone, as it always did.
TEST_F(CliSpeed, PhoneThatRefuses460800Gets230400) {
    struct Case {
        const char* speed;
        std::vector<std::uint32_t> speeds;
        const char* portSpeed;
    } cases[] = {
        {"auto", {230400}, "Port speed 230400"},
        {"460800", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        sim::SimConfig cfg;
        cfg.faults.refuseSpeedAbove = 230400;
        StartSim(cfg);
        const RunResult r =
            RunCli(Args({"--speed", c.speed, "--quiet", "dump", "--data", "d.bin", "--overwrite"}),
                   dir_.Path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(ReadText(dir_ / "d.bin") ==
                    Bytes(sim_->ReadFlash(kDataAddress, REGIONS[2].size)));
        EXPECT_EQ(Speeds(), c.speeds);
        if (c.portSpeed != nullptr) {
            EXPECT_NE(r.out.find(c.portSpeed), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.out.find("line errors at"), std::string::npos) << r.out;
        sim_.reset();
    }
}

// Piped, standard error gets a progress line every 10 %: each names the speed the line runs at,
// 460800 until the step down and 230400 from the first line after it, which starts where the
// blocks stored before it end (69 of 3072). The JSON reports for scripts name the speed in the
// same way, and count the region's bytes on from those kept, as the lines do.
TEST_F(CliSpeed, ProgressLinesNameTheSpeedBeforeAndAfterTheStepDown) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--progress=json" : "lines");
        LoaderWithoutBlocks();
        sim::SimConfig cfg;
        cfg.faults.garbleAbove = 230400;
        cfg.faults.garbleFromBlock = 70;
        StartSim(cfg);
        std::vector<std::string> args = {"--speed", "auto", "--quiet"};
        if (json)
            args.push_back("--progress=json");
        for (const char* a : {"dump", "--data", "dump.bin", "--overwrite"})
            args.push_back(a);
        const RunResult r = RunCli(Args(args), dir_.Path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(ReadText(dir_ / "dump.bin") ==
                    Bytes(sim_->ReadFlash(kDataAddress, REGIONS[2].size)));

        const std::string mark =
            json ? "{\"region\": \"Data\", \"done\": " : "quorlan-cli: progress: ";
        const std::regex form =
            json ? std::regex(
                       "^(\\d+), \"total\": (\\d+), \"bytes_per_s\": \\d+, \"eta_s\": -?\\d+, "
                       "\"line_bits_per_s\": (\\d+)\\}$")
                 : std::regex("^Data, 1 of 1 — (\\d+)%(?: — .+/s — .+ left)? — (\\d+) bit/s$");
        struct Line {
            int percent;
            std::uint32_t speed;
        };
        std::vector<Line> lines;
        for (std::size_t at = r.err.find(mark); at != std::string::npos;
             at = r.err.find(mark, at + 1)) {
            const std::size_t end = r.err.find('\n', at);
            const std::string text = r.err.substr(at + mark.size(), end - at - mark.size());
            std::smatch m;
            ASSERT_TRUE(std::regex_match(text, m, form)) << text;
            const auto number = [&](int i) { return std::stoull(m[i]); };
            lines.push_back(
                json ? Line{static_cast<int>(number(1) * 100 / number(2)),
                            static_cast<std::uint32_t>(number(3))}
                     : Line{static_cast<int>(number(1)), static_cast<std::uint32_t>(number(2))});
        }
        const auto down = std::find_if(lines.begin(), lines.end(),
                                       [](const Line& l) { return l.speed != 460800; });
        ASSERT_NE(down, lines.begin()) << r.err;
        ASSERT_NE(down, lines.end()) << r.err;
        EXPECT_EQ(down->percent, 2) << r.err;  // 69 KiB of 3 MiB kept
        EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            return a.percent < b.percent;
        })) << r.err;
        EXPECT_TRUE(std::all_of(down, lines.end(), [](const Line& l) { return l.speed == 230400; }))
            << r.err;
        EXPECT_EQ(lines.back().percent, 100) << r.err;
        sim_.reset();
    }
}

}  // namespace
}  // namespace quorlan::cli
