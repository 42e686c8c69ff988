// What a technician sees of quorlan-cli against the simulator: progress lines that name the
// region and the whole job (also after a resume), the wait for the phone, a second dump to a file
// that exists, the summary of each ending, a port another program holds, the last lines in
// Russian, and a backup bounded by the flash's sectors that restores the region when flashed back.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "CliFixture.h"
#include "Pty.h"

namespace quorlan::cli {
namespace {

namespace fs = std::filesystem;

// The progress lines on standard error (piped), without their prefix.
std::vector<std::string> ProgressLines(const std::string& err) {
    std::vector<std::string> out;
    const std::string mark = "quorlan-cli: progress: ";
    for (std::size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1)) {
        const std::size_t end = err.find('\n', at);
        out.push_back(err.substr(at + mark.size(), end - at - mark.size()));
    }
    return out;
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start,
                     const std::string& contains = {}) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.starts_with(start) && l.find(contains) != std::string::npos;
    });
}

using CliView = CliAgainstSimulator;

// These runs read whole regions (16 MiB for a three-region dump), which a sanitizer build on a
// busy machine takes minutes over: a deadline far beyond that, never waited out by a passing run.
RunResult RunWhole(const std::vector<std::string>& args, const std::string& workDir) {
    return RunCli(args, workDir, std::chrono::minutes(10));
}

// A three-region dump, and a resumed one: each progress line names its region, n of m, its
// percent (kept bytes counted as done) and the whole job's.
TEST_F(CliView, ProgressLinesNameTheRegionAndTheJob) {
    StartSim();
    RunResult r = RunWhole(Args({"--block", "8192", "dump", "--system", "s.bin", "--image", "i.bin",
                                 "--data", "d.bin"}),
                           dir_.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = ProgressLines(r.err);
    struct Point {
        const char* start;
        const char* job;
    } points[] = {
        {"System, 1 of 3 — 0%", "job 0%"}, {"System, 1 of 3 — 50%", "job 25%"},
        {"Image, 2 of 3 — 0%", "job 50%"}, {"Image, 2 of 3 — 100%", "job 81%"},
        {"Data, 3 of 3 — 0%", "job 81%"},  {"Data, 3 of 3 — 100%", "job 100%"},
    };
    for (const Point& p : points) {
        EXPECT_TRUE(HasLineStarting(lines, p.start, p.job)) << p.start << "\n" << r.err;
    }

    // Cut at about 1 MiB of the Image region, then continued: the first line starts there (Data
    // always starts over).
    sim::SimConfig config;
    config.faults.countFrom = sim::OP_READ;
    config.faults.hangUpAfter = 128 * (8192 + 7) + 50;
    sim_.reset();
    StartSim(config);
    ASSERT_EQ(RunWhole(Args({"--block", "8192", "dump", "--image", "cut.bin"}), dir_.Path()).status,
              1);
    sim_.reset();
    StartSim();
    RunResult resumed =
        RunWhole(Args({"--block", "8192", "dump", "--image", "cut.bin"}), dir_.Path());
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    const std::vector<std::string> after = ProgressLines(resumed.err);
    ASSERT_FALSE(after.empty()) << resumed.err;
    std::smatch m;
    const std::regex first("^Image, 1 of 1 — (\\d+)%");
    ASSERT_TRUE(std::regex_search(after.front(), m, first)) << after.front();
    // 1 MiB of 5 kept, less the block the cut left unfinished.
    EXPECT_GE(std::stoi(m[1]), 19) << after.front();
    EXPECT_LE(std::stoi(m[1]), 20) << after.front();
    EXPECT_TRUE(after.back().starts_with("Image, 1 of 1 — 100%")) << after.back();
}

// The summary after the job's own lines: done, and a failure (the loader refuses the read).
TEST_F(CliView, SummaryAfterSuccessAndFailure) {
    StartSim();
    RunResult done = RunWhole(
        Args({"--block", "8192", "dump", "--image", "i.bin", "--data", "d.bin"}), dir_.Path());
    ASSERT_EQ(done.status, 0) << done.err;
    std::vector<std::string> lines = LogTexts(done.out);
    ASSERT_GE(lines.size(), 3u);
    // Right before the connection's last two lines.
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 3],
                                 std::regex("Done: 2 regions, 8 MiB in \\d+:\\d\\d, SHA-256 beside "
                                            "each file")))
        << done.out;
    sim_.reset();
    sim::SimConfig config;
    config.faults.results.push_back({sim::OP_READ, 0x41, true, {}});
    StartSim(config);
    RunResult failed = RunWhole(Args({"dump", "--data", "f.bin"}), dir_.Path());
    EXPECT_EQ(failed.status, 1);
    lines = LogTexts(failed.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Failed: not dumped: Data") << failed.out;
}

// A second dump to a file that holds one is refused, naming dump --overwrite; the phone is not
// touched and the earlier file stays as it was; --overwrite replaces it.
TEST_F(CliView, SecondDumpToAnExistingFileIsRefused) {
    StartSim();
    ASSERT_EQ(
        RunWhole(Args({"--block", "8192", "dump", "--data", "dump3.bin"}), dir_.Path()).status, 0);
    const std::string first = ReadText(dir_ / "dump3.bin");
    sim_->WriteFlash(0x2500000, std::vector<std::uint8_t>(4096, 0x5A));  // the second phone
    const std::size_t mark = sim_->EventCount();
    RunResult again =
        RunWhole(Args({"--block", "8192", "dump", "--data", "dump3.bin"}), dir_.Path());
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(std::regex_search(
        again.err, std::regex("quorlan-cli: dump3\\.bin already holds a 3 MiB dump of \\d+ \\w+ "
                              "\\d\\d:\\d\\d; dump --overwrite replaces it\n")))
        << again.err;
    EXPECT_NE(again.err.find("quorlan-cli: failed: nothing was done"), std::string::npos);
    EXPECT_TRUE(ReadText(dir_ / "dump3.bin") == first);
    for (std::size_t i = mark; i < sim_->Events().size(); ++i) {
        EXPECT_NE(sim_->Events()[i].kind, sim::EventKind::Handshake);
    }
    RunResult replaced = RunWhole(
        Args({"--block", "8192", "dump", "--data", "dump3.bin", "--overwrite"}), dir_.Path());
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_TRUE(ReadText(dir_ / "dump3.bin") == Bytes(sim_->ReadFlash(0x2500000, 0x300000)));
    EXPECT_FALSE(ReadText(dir_ / "dump3.bin") == first);
}

// Nobody answers on the line: the wait says so once (piped) with what to do.
TEST_F(CliView, WaitingForThePhoneIsSaid) {
    test::Pty line;
    RunResult r =
        RunCli({"--port", line.SlavePath(), "--wait", "0.3", "connect"}, dir_.Path(), 30s);
    EXPECT_EQ(r.status, 1);
    const std::string waiting =
        "quorlan-cli: Waiting for the phone… 0:00 — Switch the phone off, connect the cable, then "
        "hold the power button until the phone answers.\n";
    const auto at = r.err.find(waiting);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(waiting, at + 1), std::string::npos) << r.err;
    // --quiet leaves it out.
    r = RunCli({"--port", line.SlavePath(), "--wait", "0.3", "--quiet", "connect"}, dir_.Path(),
               30s);
    EXPECT_EQ(r.err.find("Waiting for the phone"), std::string::npos) << r.err;
}

// Another program has the port open: the connect names it before it opens the port.
TEST_F(CliView, PortHeldByAnotherProgramIsNamed) {
    StartSim();
    Process holder("/bin/sh", {"-c", "exec sleep 60 3<>" + sim_->DevicePath()}, dir_.Path());
    // Wait until the holder has the device open (its descriptor shows in /proc).
    const std::string fd = "/proc/" + std::to_string(holder.Pid()) + "/fd/3";
    for (int i = 0; i < 2000 && !fs::exists(fd); ++i)
        ::usleep(1000);
    ASSERT_TRUE(fs::exists(fd));
    fs::create_directory(dir_ / "run");
    fs::copy_file(dir_ / "Quorlan.res", dir_ / "run/Quorlan.res");
    RunResult r = RunWhole(Args({"connect"}), dir_ / "run");
    const std::string named = "quorlan-cli: " + sim_->DevicePath() +
                              " is also open in sleep (pid " + std::to_string(holder.Pid()) +
                              "), which may take the phone's bytes: close that program if the "
                              "phone does not answer\n";
    EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
    // Said before the port was opened.
    EXPECT_LT(r.err.find(named), r.err.find("Waiting for the phone")) << r.err;
    holder.Signal(SIGTERM);
    // The simulator's own end of the line is no rival: a plain connect says nothing of it.
    RunResult plain = RunWhole(Args({"connect"}), dir_ / "run");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("is also open in"), std::string::npos) << plain.err;
}

// --lang ru: quorlan-cli's own last lines are Russian too.
TEST_F(CliView, LastLinesInRussian) {
    RunResult r = RunWhole({"--port", "/dev/null", "--lang", "ru", "flash", "--data", "/dev/null"},
                           dir_.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("quorlan-cli: сбой: ничего не сделано: файлы выше нельзя использовать"),
              std::string::npos)
        << r.err;
}

// A backup before a flash of 500 KiB into the Data region reads the 512 KiB of whole sectors the
// flash writes; flashing that backup back restores the region byte for byte.
TEST_F(CliView, BackupOfWhatTheFlashOverwritesRestoresTheRegion) {
    StartSim();
    const std::vector<std::uint8_t> before = sim_->ReadFlash(0x2500000, 0x300000);
    fs::create_directory(dir_ / "backups");
    WriteFile(dir_ / "new.bin", RandomBytes(500 * 1024, 21));
    RunResult r =
        RunWhole(Args({"--block", "8192", "flash", "--data", "new.bin", "--backup", "backups"}),
                 dir_.Path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(", Offset = 0x2500000, Size = 0x80000"), std::string::npos) << r.out;
    std::string backup;
    for (const auto& e : fs::directory_iterator(dir_ / "backups")) {
        if (e.path().extension() == ".bin")
            backup = e.path().string();
    }
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(fs::file_size(backup), 512u * 1024u);
    EXPECT_TRUE(ReadText(backup) == Bytes(before).substr(0, 512 * 1024));
    RunResult back = RunWhole(Args({"--block", "8192", "flash", "--data", backup}), dir_.Path());
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(sim_->ReadFlash(0x2500000, 0x300000) == before);
}

TEST_F(CliView, HelpListsTheStatusOfAStop) {
    RunResult r = RunWhole({"--help"}, dir_.Path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("130 stopped by Ctrl-C"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--overwrite"), std::string::npos);
    EXPECT_NE(r.out.find("--no-resume"), std::string::npos);
}

}  // namespace
}  // namespace quorlan::cli
