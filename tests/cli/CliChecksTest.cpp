// quorlan-cli against the simulator: what is refused before the phone is touched, what a stop in a
// flash leaves, backups, checksums, continuing a cut dump, and progress for scripts.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "CliFixture.h"

namespace quorlan::cli {
namespace {

namespace fs = std::filesystem;

class CliChecks : public CliAgainstSimulator {
protected:
    // Nothing reached the phone: it never took a boot offer, nor saw a frame.
    void ExpectPhoneUntouched() {
        for (const auto& e : sim_->Events()) {
            EXPECT_NE(e.kind, sim::EventKind::Handshake);
            EXPECT_NE(e.kind, sim::EventKind::Frame);
        }
    }
    std::vector<std::uint32_t> FrameOpcodes() {
        std::vector<std::uint32_t> ops;
        for (const auto& e : sim_->Events()) {
            if (e.kind == sim::EventKind::Frame)
                ops.push_back(e.opcode);
        }
        return ops;
    }
};

// Files that cannot be used are refused before the port is opened; each refusal names its file
// (and, for sizes, both sizes).
TEST_F(CliChecks, FilesThatCannotBeUsedAreRefusedBeforeThePhoneIsTouched) {
    StartSim();
    WriteFile(dir_ / "empty.bin", "");
    WriteFile(dir_ / "big.bin", std::string(0x800001, 'x'));
    WriteFile(dir_ / "long-image.bin", std::string(0x500000 + 4096, 'y'));
    WriteFile(dir_ / "readonly.bin", "old");
    ::chmod((dir_ / "readonly.bin").c_str(), 0444);
    fs::create_directory(dir_ / "folder.bin");
    ASSERT_EQ(::mkfifo((dir_ / "fifo.bin").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {"empty flash file", {"flash", "--system", "empty.bin"}, "empty.bin is empty"},
        {"too big for its region",
         {"flash", "--system", "big.bin"},
         "big.bin has 8388609 bytes; the region takes at most 8388608 bytes"},
        {"an Image file running into the Data region",
         {"flash", "--image", "long-image.bin"},
         "flashing it overwrites the first 4096 bytes of the Data region (refused without "
         "--allow-overrun)"},
        {"a FIFO to flash", {"flash", "--data", "fifo.bin"}, "fifo.bin"},
        {"a read-only dump target",
         {"dump", "--data", "readonly.bin"},
         "readonly.bin is read-only"},
        {"a folder as dump target", {"dump", "--data", "folder.bin"}, "folder.bin is a folder"},
        {"a FIFO as dump target", {"dump", "--system", "fifo.bin"}, "fifo.bin is not a regular"},
        {"a folder that does not exist",
         {"dump", "--image", "no-such-folder/image.bin"},
         "the folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A wait of one second would only matter if the port were opened: it is not.
        RunResult r = RunCli(Args(c.args), dir_.Path(), 20s);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("quorlan-cli: failed: nothing was done"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Com port opened"), std::string::npos) << r.out;
    }
    ExpectPhoneUntouched();
    EXPECT_EQ(ReadText(dir_ / "readonly.bin"), "old");
}

TEST_F(CliChecks, DamagedLoaderFileIsFoundBeforeTheBoot) {
    StartSim();
    const std::string whole = ReadText(dir_ / "Quorlan.res");
    WriteFile(dir_ / "cut.res", whole.substr(0, whole.size() - 10));
    RunResult r = RunCli(Args({"--loader", "cut.res", "connect"}), dir_.Path(), 20s);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The loader file cut.res is damaged"), std::string::npos) << r.err;
    ExpectPhoneUntouched();
}

// A dump target that is a symbolic link: the file it points to gets the dump, the link stays.
TEST_F(CliChecks, DumpThroughASymbolicLinkReplacesTheRealFile) {
    StartSim();
    fs::create_directory(dir_ / "real");
    WriteFile(dir_ / "real/data.bin", "old");
    fs::create_symlink(dir_ / "real/data.bin", dir_ / "data.bin");
    RunResult r = RunCli(Args({"dump", "--data", "data.bin", "--overwrite"}), dir_.Path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "data.bin"));
    EXPECT_TRUE(ReadText(dir_ / "real/data.bin") == Bytes(sim_->ReadFlash(0x2500000, 0x300000)));
    EXPECT_TRUE(fs::exists(dir_ / "real/data.bin.sha256"));
}

// --allow-overrun lets an Image file run into the Data region, with a warning that says how far.
TEST_F(CliChecks, AllowedOverrunIsFlashedWithAWarning) {
    StartSim();
    const std::string image = RandomBytes(0x500000 + 8192, 9);
    WriteFile(dir_ / "image.bin", image);
    RunResult r = RunCli(
        Args({"--block", "8192", "flash", "--image", "image.bin", "--allow-overrun"}), dir_.Path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("warning: Image BIN (5 Mb): "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("overwrites the first 8192 bytes of the Data region"), std::string::npos)
        << r.err;
    EXPECT_TRUE(Bytes(sim_->ReadFlash(0x2000000, static_cast<std::uint32_t>(image.size()))) ==
                image);
}

// Ctrl-C during a flash: the region being written is finished (a half-written one is worse),
// no further region starts, nothing is read back, and the run says which regions are which.
TEST_F(CliChecks, InterruptDuringAFlashFinishesTheRegionInProgress) {
    sim::SimConfig config;
    config.pacing = true;  // slow enough to be interrupted in the first region
    StartSim(config);
    const std::string system = RandomBytes(64 * 1024, 10), image = RandomBytes(4096, 11);
    WriteFile(dir_ / "system.bin", system);
    WriteFile(dir_ / "image.bin", image);
    const auto imageBefore = sim_->ReadFlash(0x2000000, 4096);
    Process cli(test::ProgramDir() + "/quorlan-cli",
                Args({"flash", "--system", "system.bin", "--image", "image.bin", "--verify"}),
                dir_.Path());
    auto writing = sim_->WaitFor(
        [](const sim::Event& e) {
            return e.kind == sim::EventKind::BlockReceived && e.opcode == sim::OP_WRITE &&
                   e.number >= 5;
        },
        60s);
    ASSERT_TRUE(writing);
    cli.Signal(SIGINT);
    auto status = cli.Wait(120s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 130);
    const std::string out = cli.Stdout(), err = cli.Stderr();
    EXPECT_NE(err.find("interrupted: the System region is finished first"), std::string::npos)
        << err;
    EXPECT_NE(out.find("Stop asked: System BIN (8 Mb) is finished first"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Stopped as asked: Image BIN (5 Mb) not started"), std::string::npos) << out;
    EXPECT_NE(err.find("System: written, not verified"), std::string::npos) << err;
    EXPECT_NE(err.find("Image: not written"), std::string::npos) << err;
    EXPECT_EQ(out.find("Verify"), std::string::npos) << out;
    EXPECT_TRUE(Bytes(sim_->ReadFlash(0x1000000, 64 * 1024)) == system);
    EXPECT_TRUE(sim_->ReadFlash(0x2000000, 4096) == imageBefore);
    const auto ops = FrameOpcodes();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), sim::OP_WRITE), 1);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), sim::OP_READ), 0);
}

// A flash file edited since its dump may be flashed, but never silently.
TEST_F(CliChecks, ChangedFlashFileIsFlashedWithAWarningNamingBothSums) {
    StartSim();
    RunResult dump = RunCli(Args({"dump", "--data", "data.bin"}), dir_.Path());
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::string data = ReadText(dir_ / "data.bin");
    const std::string sum = ReadText(dir_ / "data.bin.sha256").substr(0, 64);
    data[100] = static_cast<char>(data[100] ^ 1);
    WriteFile(dir_ / "data.bin", data);
    RunResult r = RunCli(Args({"flash", "--data", "data.bin"}), dir_.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("does not match its checksum file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(sum), std::string::npos) << r.err;
    EXPECT_TRUE(Bytes(sim_->ReadFlash(0x2500000, 0x300000)) == data);
}

// --backup: what the flash will overwrite (up to the end of its last flash sector) is dumped
// first, with its checksum; a backup that fails flashes nothing.
TEST_F(CliChecks, BackupBeforeFlashing) {
    {
        StartSim();
        const auto before = sim_->ReadFlash(0x2500000, 0x300000);
        fs::create_directory(dir_ / "backups");
        WriteFile(dir_ / "data.bin", RandomBytes(50000, 12));
        RunResult r =
            RunCli(Args({"--block", "8192", "flash", "--data", "data.bin", "--backup", "backups"}),
                   dir_.Path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<fs::path> saved;
        for (const auto& entry : fs::directory_iterator(dir_ / "backups"))
            saved.push_back(entry.path().filename());
        std::sort(saved.begin(), saved.end());
        ASSERT_EQ(saved.size(), 2u);
        EXPECT_EQ(saved[0].string().rfind("data-", 0), 0u);
        EXPECT_EQ(saved[1].string(), saved[0].string() + ".sha256");
        // 50000 bytes written: the first 64 KiB sector of the Data region is what they overwrite.
        EXPECT_TRUE(ReadText(dir_ / ("backups/" + saved[0].string())) ==
                    Bytes(before).substr(0, 0x10000));
        EXPECT_TRUE(Bytes(sim_->ReadFlash(0x2500000, 50000)) == ReadText(dir_ / "data.bin"));
        sim_.reset();
    }
    {
        sim::SimConfig config;
        config.faults.abortBlock = {true, 3, sim::OP_READ, false};
        StartSim(config);
        const auto before = sim_->ReadFlash(0x2500000, 50000);
        RunResult r =
            RunCli(Args({"--block", "8192", "flash", "--data", "data.bin", "--backup", "backups"}),
                   dir_.Path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("failed: the backup failed: nothing was flashed"), std::string::npos)
            << r.err;
        const auto ops = FrameOpcodes();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), sim::OP_WRITE), 0);
        EXPECT_TRUE(sim_->ReadFlash(0x2500000, 50000) == before);
    }
}

// A dump cut short is continued by the next run, as --resume always asked: the file is the region
// byte for byte, and its check logs one line, not a receive of its own.
TEST_F(CliChecks, CutDumpIsContinuedByDefault) {
    sim::SimConfig config;
    config.faults.countFrom = sim::OP_READ;
    config.faults.hangUpAfter = 100 * (8192 + 7) + 50;
    StartSim(config);
    RunResult cut = RunCli(Args({"--block", "8192", "dump", "--image", "image.bin"}), dir_.Path());
    ASSERT_EQ(cut.status, 1);
    ASSERT_TRUE(fs::exists(dir_ / "image.bin.part"));
    sim_.reset();
    StartSim();
    RunResult plain =
        RunCli(Args({"--block", "8192", "dump", "--image", "image.bin"}), dir_.Path());
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_NE(plain.out.find("Image BIN (5 Mb): resumed at 819200 of 5242880 bytes"),
              std::string::npos)
        << plain.out;
    const std::vector<std::string> lines = LogTexts(plain.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Receive started"), 1) << plain.out;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Receive finished!"), 1) << plain.out;
    EXPECT_TRUE(ReadText(dir_ / "image.bin") == Bytes(sim_->ReadFlash(0x2000000, 0x500000)));
}

// --resume is still taken; --no-resume says what it throws away and starts the region over.
TEST_F(CliChecks, NoResumeStartsOverAndSaysSo) {
    sim::SimConfig config;
    config.faults.countFrom = sim::OP_READ;
    config.faults.hangUpAfter = 10 * (8192 + 7) + 50;
    StartSim(config);
    ASSERT_EQ(
        RunCli(Args({"--block", "8192", "dump", "--image", "image.bin", "--resume"}), dir_.Path())
            .status,
        1);
    sim_.reset();
    StartSim();
    RunResult r = RunCli(Args({"--block", "8192", "dump", "--image", "image.bin", "--no-resume"}),
                         dir_.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("holds 81920 of 5242880 bytes of an earlier dump; --no-resume starts it "
                         "over"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("resumed at"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadText(dir_ / "image.bin") == Bytes(sim_->ReadFlash(0x2000000, 0x500000)));
    RunResult both =
        RunCli(Args({"dump", "--data", "x.bin", "--resume", "--no-resume"}), dir_.Path());
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--resume and --no-resume exclude each other"), std::string::npos);
}

// The phone's own software writes the Data region whenever it runs: a cut Data dump is never
// continued: a run that would continue it (the default, or --resume) says in one line that Data
// starts over and why; the file is then the phone's Data as it is now, read from the start.
TEST_F(CliChecks, ResumeOnDataStartsOverAndSaysWhy) {
    sim::SimConfig config;
    config.faults.countFrom = sim::OP_READ;
    config.faults.hangUpAfter = 10 * (8192 + 7) + 50;
    StartSim(config);
    ASSERT_EQ(RunCli(Args({"--block", "8192", "dump", "--data", "data.bin"}), dir_.Path()).status,
              1);
    ASSERT_TRUE(fs::exists(dir_ / "data.bin.part"));
    sim_.reset();
    StartSim();
    sim_->WriteFlash(0x2500000 + 8192 + 5, {0x11, 0x22});  // the phone ran meanwhile
    const std::string why =
        "Data: dumped from the start, --resume or not: the phone's own software writes this "
        "region whenever it runs, so what an earlier dump stored cannot be trusted";

    RunResult r =
        RunCli(Args({"--block", "8192", "dump", "--data", "data.bin", "--resume"}), dir_.Path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto said = r.err.find(why);
    EXPECT_NE(said, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(why, said + 1), std::string::npos) << "said more than once: " << r.err;
    EXPECT_EQ(r.out.find("resumed at"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadText(dir_ / "data.bin") == Bytes(sim_->ReadFlash(0x2500000, 0x300000)));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
    for (const auto& e : sim_->Events()) {
        if (e.kind == sim::EventKind::Frame && e.opcode == sim::OP_READ)
            reads.emplace_back(e.arg1, e.arg2);
    }
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x2500000, 0x300000}}));

    // Continuing is the default: a run without --resume says the same, once.
    sim_.reset();
    StartSim(config);
    ASSERT_EQ(
        RunCli(Args({"--block", "8192", "dump", "--data", "data.bin", "--overwrite"}), dir_.Path())
            .status,
        1);
    sim_.reset();
    StartSim();
    r = RunCli(Args({"--block", "8192", "dump", "--data", "data.bin", "--overwrite"}), dir_.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto again = r.err.find(why);
    EXPECT_NE(again, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(why, again + 1), std::string::npos) << "said more than once: " << r.err;
}

// --progress=json: one object a line on standard error, and each region's end.
TEST_F(CliChecks, JsonProgressForScripts) {
    StartSim();
    RunResult r = RunCli(Args({"--progress=json", "dump", "--data", "data.bin"}), dir_.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("{\"region\": \"Data\", \"done\": 0, \"total\": 3145728, "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("{\"region\": \"Data\", \"done\": 3145728, \"total\": 3145728, "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("{\"region\": \"Data\", \"result\": \"ok\"}"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorlan::cli
