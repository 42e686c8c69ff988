// Malformed settings files and a current directory where nothing can be written: quorlan-cli
// ends with a clear status and never crashes or hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "Files.h"
#include "ProcessRunner.h"
#include "Simulator.h"
#include "TempDir.h"

namespace quorlan::test {
namespace {

struct Ini {
    const char* name;
    std::string text;
};

std::vector<Ini> Inis() {
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 131 + 7) & 0xFF);
    return {
        {"huge_numbers",
         "[Settings]\nComPort=99999999999999999999\nComSpeed=4294967296000\n"
         "BlockSize=999999999999\nLanguage=1251\n"},
        {"negative_numbers",
         "[Settings]\nComPort=-1\nComSpeed=-115200\nBlockSize=-8192\n"
         "Language=-1\n[Ports]\nCOM-1=/dev/null\n"},
        {"long_line", "[Settings]\nComPort=" + std::string(10000, '7') + "\n" +
                          std::string(10000, 'K') + "=v\nBlockSize=1024\n"},
        {"binary_junk", junk},
    };
}

class MalformedSettings : public ::testing::TestWithParam<Ini> {};

TEST_P(MalformedSettings, CliEndsCleanly) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(sim::MakeResourceFile(dir / "Quorlan.res", 1, &error)) << error;
    WriteFile(dir / "quorlan.ini", GetParam().text);
    sim::SimConfig cfg;
    cfg.resourceFile = dir / "Quorlan.res";
    sim::Simulator phone(cfg);
    ASSERT_TRUE(phone.Start(&error)) << error;

    // The settings choose the port: a clear failure, no crash.
    RunResult r =
        RunCli({"--wait", "5", "dump", "--data", "d.bin"}, dir.Path(), std::chrono::seconds(60));
    EXPECT_GE(r.status, 0) << "hung";
    EXPECT_LT(r.status, 128) << "crashed: " << r.err;
    // The port given on the command line: the dump works whatever else the file holds.
    r = RunCli({"--port", phone.DevicePath(), "--speed", "115200", "--block", "8192", "--wait",
                "30", "dump", "--data", "d.bin"},
               dir.Path(), std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(dir / "d.bin").size(), 0x300000u);
}

INSTANTIATE_TEST_SUITE_P(Ini, MalformedSettings, ::testing::ValuesIn(Inis()),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing can be written in the current directory (a file-size limit of 0 stops even root): the
// dump fails with status 1 and no dump file holds data.
TEST(UnwritableDirectory, CliDumpFailsWithAMessage) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(sim::MakeResourceFile(dir / "Quorlan.res", 1, &error)) << error;
    sim::SimConfig cfg;
    cfg.resourceFile = dir / "Quorlan.res";
    sim::Simulator phone(cfg);
    ASSERT_TRUE(phone.Start(&error)) << error;

    // The child inherits the limit and the ignored SIGXFSZ: writes fail with EFBIG.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    RunResult r = RunCli({"--port", phone.DevicePath(), "--wait", "30", "dump", "--data", "d.bin"},
                         dir.Path(), std::chrono::seconds(60));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Its output files lie in the same directory and stay empty too: the status tells.
    EXPECT_EQ(ReadFile(dir / "d.bin").size(), 0u);
}

}  // namespace
}  // namespace quorlan::test
