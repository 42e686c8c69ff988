// The real quorlan-cli program against the phone simulator over a real pseudo-terminal: files are
// compared byte for byte with the simulator's flash.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>

#include "CliFixture.h"
#include "Pty.h"
#include "devices/PortBinding.h"

namespace quorlan::cli {
namespace {

TEST_F(CliAgainstSimulator, DumpOfEachRegionEqualsTheFlash) {
    StartSim();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(REGIONS[i].option);
        std::string file = "region" + std::to_string(i) + ".bin";
        RunResult r =
            RunCli(Args({"--block", "8192", "dump", REGIONS[i].option, file}), dir_.Path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::string dumped = ReadText(dir_ / file);
        ASSERT_EQ(dumped.size(), REGIONS[i].size);
        EXPECT_TRUE(dumped == Bytes(sim_->ReadFlash(REGIONS[i].address, REGIONS[i].size)));
        std::vector<std::string> lines = LogTexts(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(),
                  "Using " + sim_->DevicePath() + ", speed 115200, block 8192 bytes [1.0.5.5]");
        // The next line names the device, as the window's does.
        EXPECT_EQ(lines.at(1), "Device: " + sim_->DevicePath());
        ExpectCleanEnd(r);
    }
    // Nothing but the dumps, each with its checksum (and the run's output), is left beside them.
    EXPECT_EQ(dir_.Entries(),
              (std::vector<std::string>{"Quorlan.res", "region0.bin", "region0.bin.sha256",
                                        "region1.bin", "region1.bin.sha256", "region2.bin",
                                        "region2.bin.sha256", "stderr.txt", "stdout.txt"}));
    // The checksums are what sha256sum reads and checks.
    if (::access("/usr/bin/sha256sum", X_OK) == 0) {
        const std::string check = "cd '" + dir_.Path().string() +
                                  "' && sha256sum --quiet -c region0.bin.sha256 region1.bin.sha256 "
                                  "region2.bin.sha256";
        EXPECT_EQ(std::system(check.c_str()), 0);
    }
}

TEST_F(CliAgainstSimulator, DumpOfAllThreeAtHigherSpeedAndBlock) {
    StartSim();
    RunResult r = RunCli(Args({"--speed", "460800", "--block", "4096", "--quiet", "dump",
                               "--system", "s.bin", "--image", "i.bin", "--data", "d.bin"}),
                         dir_.Path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const char* names[3] = {"s.bin", "i.bin", "d.bin"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ReadText(dir_ / names[i]) ==
                    Bytes(sim_->ReadFlash(REGIONS[i].address, REGIONS[i].size)))
            << names[i];
    }
    EXPECT_TRUE(sim_->WaitFor(
        [](const sim::Event& e) { return e.kind == sim::EventKind::Speed && e.value == 460800; },
        0ms));
    EXPECT_NE(r.out.find("Port speed 460800"), std::string::npos) << r.out;
    // --quiet: neither warning.
    EXPECT_EQ(r.out.find("Switch OFF your phone"), std::string::npos);
    EXPECT_EQ(r.out.find("now you can flash or dump"), std::string::npos);
    ExpectCleanEnd(r);
}

TEST_F(CliAgainstSimulator, FlashWithVerifyWritesTheFileAndReadsItBack) {
    StartSim();
    std::string data = RandomBytes(300 * 1024 + 17, 3);
    WriteFile(dir_ / "image.bin", data);
    RunResult r =
        RunCli(Args({"--block", "2048", "flash", "--image", "image.bin", "--verify"}), dir_.Path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Bytes(sim_->ReadFlash(0x2000000, static_cast<std::uint32_t>(data.size()))) == data);
    EXPECT_NE(r.out.find("Flash finished!"), std::string::npos);
    EXPECT_NE(r.out.find("Verify Image BIN (5 Mb): OK, 307217 bytes"), std::string::npos) << r.out;
    // The warnings are shown as plain text when not --quiet.
    EXPECT_NE(r.out.find("\n1. Switch OFF your phone!\n2. Connect phone to flash cabel\n"),
              std::string::npos)
        << r.out;
    ExpectCleanEnd(r);
}

TEST_F(CliAgainstSimulator, VerifyFindsWhatThePhoneStoredWrong) {
    // The phone stores one byte with its bits flipped and still answers 0: only the read-back
    // finds it.
    const std::uint32_t bad = 0x2500000 + 250000;
    sim::SimConfig config;
    config.faults.flashFlip.enabled = true;
    config.faults.flashFlip.address = bad;
    config.faults.flashFlip.mask = 0xFF;
    StartSim(config);
    std::string data = RandomBytes(256 * 1024, 4);
    WriteFile(dir_ / "data.bin", data);
    RunResult r = RunCli(Args({"flash", "--data", "data.bin", "--verify"}), dir_.Path());
    EXPECT_EQ(r.status, 1);
    const auto stored = static_cast<unsigned char>(data[250000] ^ 0xFF);
    char expected[96];
    std::snprintf(expected, sizeof expected,
                  "Verify Data BIN (3 Mb): differs at 0x%x (file 0x%x, phone 0x%x)", bad,
                  static_cast<unsigned char>(data[250000]), stored);
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    // A difference fails the region with a report line, and the run says what failed.
    EXPECT_NE(r.out.find("Verify failed (257) (Serial_XM:600)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("failed: not flashed or not verified: Data"), std::string::npos) << r.err;
}

TEST_F(CliAgainstSimulator, InterruptDuringADumpEndsCleanlyAndKeepsTheEarlierFile) {
    StartSim();
    WriteFile(dir_ / "system.bin", "the earlier dump");
    Process cli(test::ProgramDir() + "/quorlan-cli",
                Args({"dump", "--system", "system.bin", "--overwrite"}), dir_.Path());
    auto receiving = sim_->WaitFor(
        [](const sim::Event& e) {
            return e.kind == sim::EventKind::BlockSent && e.opcode == sim::OP_READ &&
                   e.number >= 20;
        },
        60s);
    ASSERT_TRUE(receiving);
    std::size_t mark = sim_->EventCount();
    cli.Signal(SIGINT);
    auto status = cli.Wait(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 130);  // as a shell reports a program Ctrl-C ended
    RunResult r{*status, cli.Stdout(), cli.Stderr()};
    ExpectCleanEnd(r);
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    // A stop is no failure: no report line, and one line says what was kept.
    EXPECT_EQ(r.out.find("(Serial"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Stopped as asked: System BIN (8 Mb), "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bytes received, kept in system.bin.part"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("quorlan-cli: stopped as asked"), std::string::npos) << r.err;
    // The transfer's end is followed at once by what became of the job.
    const std::vector<std::string> lines = LogTexts(r.out);
    const auto finished = std::find(lines.begin(), lines.end(), "Receive finished!");
    ASSERT_NE(finished, lines.end()) << r.out;
    ASSERT_NE(finished + 1, lines.end()) << r.out;
    EXPECT_TRUE(finished[1].starts_with("Stopped: System, ")) << finished[1];
    EXPECT_TRUE(
        finished[1].ends_with(" bytes kept in system.bin.part — the next dump continues it"))
        << finished[1];
    EXPECT_EQ(ReadText(dir_ / "system.bin"), "the earlier dump");
    // What arrived may stay in system.bin.part, and the user is told so; nothing else is left.
    std::vector<std::string> entries = dir_.Entries();
    auto part = std::find(entries.begin(), entries.end(), "system.bin.part");
    if (part != entries.end()) {
        entries.erase(part);
        // With the record of how much it holds, for a later run to continue it.
        auto record = std::find(entries.begin(), entries.end(), "system.bin.part.info");
        EXPECT_NE(record, entries.end());
        if (record != entries.end())
            entries.erase(record);
        EXPECT_NE(r.err.find("what arrived is in system.bin.part"), std::string::npos) << r.err;
    }
    EXPECT_EQ(entries,
              (std::vector<std::string>{"Quorlan.res", "stderr.txt", "stdout.txt", "system.bin"}));
    EXPECT_NE(r.err.find("System: not dumped; system.bin left as it was"), std::string::npos)
        << r.err;
    // The transfer was cancelled before its end, and the loader got its exit frame.
    EXPECT_TRUE(sim_->WaitForKind(sim::EventKind::Exit, 5s, mark));
    auto last = sim_->WaitFor(
        [](const sim::Event& e) {
            return e.kind == sim::EventKind::BlockSent && e.opcode == sim::OP_READ &&
                   e.number >= 0x800000 / 1024;
        },
        0ms);
    EXPECT_FALSE(last);
}

// The adapter is pulled out mid-dump: status 1, the earlier file as it was, the failure in the
// log; a run against the phone plugged in again (a new device) then dumps.
TEST_F(CliAgainstSimulator, HangUpMidDumpFailsAndARunAfterItWorks) {
    sim::SimConfig config;
    config.faults.countFrom = sim::OP_READ;
    config.faults.hangUpAfter = 100000;
    StartSim(config);
    WriteFile(dir_ / "data.bin", "the earlier dump");
    RunResult r = RunCli(Args({"dump", "--data", "data.bin", "--overwrite"}), dir_.Path(), 120s);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(sim_->WaitForKind(sim::EventKind::HangUp, 0ms));
    EXPECT_EQ(ReadText(dir_ / "data.bin"), "the earlier dump");
    std::vector<std::string> lines = LogTexts(r.out);
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_EQ(lines.back(), "Com port closed") << r.out;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("Error ("); }),
              lines.end())
        << r.out;
    EXPECT_NE(r.err.find("Data: not dumped; data.bin left as it was"), std::string::npos) << r.err;
    // The transfer's end is followed at once by what became of the job.
    const auto finished = std::find(lines.begin(), lines.end(), "Receive finished!");
    ASSERT_NE(finished, lines.end()) << r.out;
    ASSERT_NE(finished + 1, lines.end()) << r.out;
    EXPECT_TRUE(finished[1].starts_with("Failed: Data cut short, ")) << finished[1];
    EXPECT_TRUE(
        finished[1].ends_with(" bytes kept in data.bin.part — the next dump starts it over"))
        << finished[1];

    sim_.reset();
    StartSim();
    r = RunCli(Args({"dump", "--data", "data.bin", "--overwrite"}), dir_.Path(), 120s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(ReadText(dir_ / "data.bin") == Bytes(sim_->ReadFlash(0x2500000, 0x300000)));
    ExpectCleanEnd(r);
}

struct FaultCase {
    const char* name;
    std::function<void(sim::SimFaults&)> fault;
    int status;
    std::vector<std::string> lines;  // log lines that must appear
    bool dumped;                     // data.bin holds the Data region afterwards
};

// The exit status follows the link's outcome of the boot and of each region, not its red lines.
TEST_F(CliAgainstSimulator, ExitStatusFollowsTheOutcomeNotTheRedLines) {
    const std::vector<FaultCase> cases = {
        {"CRC error recovered by a resend",
         [](sim::SimFaults& f) {
             f.corruptCrc = {true, 3, sim::OP_READ, false};
         },
         0,
         {"XM CRC Error (58) (Serial_XM:312)"},
         true},
        {"boot ROM never says OK",
         [](sim::SimFaults& f) {
             f.noOk = {true, true};
         },
         1,
         {"Timeout (2) (Serial:983)", "Thread exit normally", "Com port closed"},
         false},
        {"loader refuses the region read",
         [](sim::SimFaults& f) {
             f.results.push_back({sim::OP_READ, 0x41, true, {}});
         },
         1,
         {"Response [0x41]", "Error (65) (Serial_Base:151)"},
         false},
        {"loader refuses the idle mode after the boot",
         [](sim::SimFaults& f) {
             f.results.push_back({sim::OP_MODE, 0x40, false, {}});
         },
         1,
         {"Error (64) (Serial_Base:108)"},
         false},
        // The region itself arrives whole, but a job whose mode command failed fails the run.
        {"loader refuses the dump mode",
         [](sim::SimFaults& f) {
             f.results.push_back({sim::OP_MODE, 0x40, false, 0x18});
         },
         1,
         {"Error (64) (Serial_Base:128)"},
         true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        c.fault(config.faults);
        StartSim(config);
        WriteFile(dir_ / "data.bin", "earlier");
        // Each case on its own: no part an earlier case left is continued.
        RunResult r = RunCli(
            Args({"--block", "8192", "dump", "--data", "data.bin", "--overwrite", "--no-resume"}),
            dir_.Path());
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        std::vector<std::string> lines = LogTexts(r.out);
        for (const std::string& expected : c.lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
                << expected << "\n"
                << r.out;
        }
        std::string data = ReadText(dir_ / "data.bin");
        if (c.dumped) {
            EXPECT_TRUE(data == Bytes(sim_->ReadFlash(0x2500000, 0x300000)));
        } else {
            EXPECT_EQ(data, "earlier");
        }
        ExpectCleanEnd(r);
        sim_.reset();
    }
}

TEST_F(CliAgainstSimulator, TraceFileHoldsTheFrames) {
    StartSim();
    RunResult r = RunCli(Args({"--block", "4096", "--trace", "trace.txt", "connect"}), dir_.Path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectCleanEnd(r);
    std::string trace = ReadText(dir_ / "trace.txt");
    EXPECT_NE(trace.find("# open " + sim_->DevicePath()), std::string::npos);
    EXPECT_NE(trace.find(" < 81 "), std::string::npos);                 // boot ROM hello
    EXPECT_NE(trace.find(" > 7E "), std::string::npos);                 // taken
    EXPECT_NE(trace.find(" > 41 54 0D "), std::string::npos);           // "AT\r"
    EXPECT_NE(trace.find(" > 05 36 00 10 00 00 "), std::string::npos);  // CMD_SET_BLOCK 4096
    EXPECT_NE(trace.find(" > 05 31 36 00 00 00 "), std::string::npos);  // CMD_MODE idle
    EXPECT_NE(trace.find(" > 01 13 "), std::string::npos);              // CMD_EXIT
    EXPECT_LT(trace.find(" > 01 13 "), trace.find("# close"));
}

TEST_F(CliAgainstSimulator, PortThatDoesNotExist) {
    RunResult r = RunCli({"--port", "/dev/nonexistent-tty", "connect"}, dir_.Path());
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = LogTexts(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "Using /dev/nonexistent-tty, speed 115200, block 1024 bytes [1.0.5.5]");
    EXPECT_EQ(lines[1], "Device: /dev/nonexistent-tty");
    EXPECT_EQ(lines[2], "Can't open port (11) (Serial:146)");
    // Why, on standard error beside the other hints.
    EXPECT_NE(r.err.find("quorlan-cli: /dev/nonexistent-tty: no such device (No such file or "
                         "directory)"),
              std::string::npos)
        << r.err;
}

TEST_F(CliAgainstSimulator, PortThatIsNotATerminalIsRefusedAtOpen) {
    ASSERT_TRUE(WriteFile(dir_ / "plain.bin", "data"));
    for (const std::string& port : {std::string("/dev/null"), dir_ / "plain.bin"}) {
        SCOPED_TRACE(port);
        RunResult r = RunCli({"--port", port, "connect"}, dir_.Path());
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> lines = LogTexts(r.out);
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[2], "Can't open port (11) (Serial:146)");
        EXPECT_NE(r.err.find(port + ": not a serial device"), std::string::npos) << r.err;
        // Refused before any set-up: no failed step (code 7) and no port to close.
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("(7)"), std::string::npos) << line;
            EXPECT_NE(line, "Com port closed");
        }
    }
    EXPECT_EQ(ReadText(dir_ / "plain.bin"), "data");
}

TEST_F(CliAgainstSimulator, RussianLogLinesFromTheLanguageModule) {
    // The settings file asks for English; --lang ru overrides it and loads Quorlan.lng.
    WriteFile(dir_ / "quorlan.ini", "[Settings]\nLanguage=0\n");
    RunResult r =
        RunCli({"--port", "/dev/nonexistent-tty", "--lang", "ru", "connect"}, dir_.Path());
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = LogTexts(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0],
              "Используем /dev/nonexistent-tty, скорость 115200, блок 1024 байт [1.0.5.5]");
    EXPECT_EQ(lines[1], "Устройство: /dev/nonexistent-tty");
    // The CLI only reads the settings file.
    EXPECT_EQ(ReadText(dir_ / "quorlan.ini"), "[Settings]\nLanguage=0\n");
}

TEST_F(CliAgainstSimulator, BadOptionIsAUsageError) {
    RunResult r = RunCli({"--speed", "9600", "connect"}, dir_.Path());
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err,
              "quorlan-cli: --speed: 115200, 230400 or 460800 bit/s, not \"9600\"\n"
              "Try 'quorlan-cli --help' for more information.\n");
}

// --port auto looks at the devices present when the command runs: with none (or several) it is a
// usage error that says so, before the loader file or a port is touched.
TEST_F(CliAgainstSimulator, PortAutoWithoutAnAdapter) {
    if (!UsbAdapters(FindSerialDevices()).empty()) {
        GTEST_SKIP() << "a USB serial adapter is plugged in here";
    }
    RunResult r = RunCli({"--port", "auto", "--loader", "none.res", "connect"}, dir_.Path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "quorlan-cli: --port auto: no USB serial adapter is present\n"
              "Try 'quorlan-cli --help' for more information.\n");
}

TEST_F(CliAgainstSimulator, MissingLoaderFile) {
    RunResult r = RunCli({"--port", "/dev/null", "--loader", "none.res", "connect"}, dir_.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error opening quorlan.res!"), std::string::npos) << r.err;
}

TEST_F(CliAgainstSimulator, WaitBoundsTheWaitForTheBootRom) {
    // A line where nobody answers: the master side of a pty that this test holds open.
    test::Pty line;
    RunResult r =
        RunCli({"--port", line.SlavePath(), "--wait", "0.3", "connect"}, dir_.Path(), 30s);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no answer from the phone's boot ROM within 0.3 s"), std::string::npos)
        << r.err;
    ExpectCleanEnd(r);
}

}  // namespace
}  // namespace quorlan::cli
