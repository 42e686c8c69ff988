// The command line: values, defaults from the settings file, and usage errors (status 2).
#include <gtest/gtest.h>

#include <vector>

#include "CliOptions.h"
#include "Files.h"
#include "TempDir.h"

namespace quorlan::cli {
namespace {

using test::TempDir;
using test::WriteFile;

ParseResult Parse(std::vector<std::string> args, const std::string& settings = "/nonexistent.ini") {
    args.insert(args.begin(), "quorlan-cli");
    std::vector<const char*> argv;
    for (const auto& a : args) {
        argv.push_back(a.c_str());
    }
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), settings);
}

TEST(CliOptions, GivenValuesOverrideTheSettingsFile) {
    TempDir dir;
    WriteFile(dir / "quorlan.ini",
              "[Settings]\nComPort=3\nComSpeed=230400\nBlockSize=4096\nLanguage=1251\n");
    ParseResult fromFile = Parse({"connect"}, dir / "quorlan.ini");
    ASSERT_FALSE(fromFile.exitCode);
    EXPECT_EQ(fromFile.options.port, "COM3");
    EXPECT_EQ(fromFile.options.speed, 230400u);
    EXPECT_EQ(fromFile.options.block, 4096u);
    EXPECT_EQ(fromFile.options.language, 1251);
    EXPECT_EQ(fromFile.options.command, Command::Connect);

    ParseResult given =
        Parse({"--port",   "/dev/ttyUSB1", "--speed", "460800",  "--block",    "8192",    "--lang",
               "en",       "--wait",       "2.5",     "--quiet", "--no-color", "--trace", "t.txt",
               "--loader", "x.res",        "dump",    "--image", "i.bin",      "--data",  "d.bin"},
              dir / "quorlan.ini");
    ASSERT_FALSE(given.exitCode) << given.err;
    const CliOptions& o = given.options;
    EXPECT_EQ(o.port, "/dev/ttyUSB1");
    EXPECT_EQ(o.speed, 460800u);
    EXPECT_EQ(o.block, 8192u);
    EXPECT_EQ(o.language, 0);
    ASSERT_TRUE(o.waitSeconds);
    EXPECT_DOUBLE_EQ(*o.waitSeconds, 2.5);
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.noColour);
    EXPECT_EQ(o.trace, "t.txt");
    EXPECT_EQ(o.loader, "x.res");
    EXPECT_EQ(o.command, Command::Dump);
    EXPECT_EQ(o.files[0], "");
    EXPECT_EQ(o.files[1], "i.bin");
    EXPECT_EQ(o.files[2], "d.bin");
    EXPECT_EQ(RegionMaskOf(o), 6u);
}

TEST(CliOptions, WithoutSettingsFileTheWindowsDefaults) {
    ParseResult r = Parse({"connect"});
    ASSERT_FALSE(r.exitCode);
    EXPECT_EQ(r.options.port, "COM1");
    EXPECT_EQ(r.options.speed, 115200u);
    EXPECT_EQ(r.options.block, 1024u);
    EXPECT_EQ(r.options.loader, "Quorlan.res");
    EXPECT_FALSE(r.options.waitSeconds);
}

TEST(CliOptions, FlashTakesExistingFilesAndVerify) {
    TempDir dir;
    WriteFile(dir / "s.bin", "abc");
    ParseResult r = Parse({"flash", "--system", dir / "s.bin", "--verify"});
    ASSERT_FALSE(r.exitCode) << r.err;
    EXPECT_EQ(r.options.command, Command::Flash);
    EXPECT_TRUE(r.options.verify);
    EXPECT_EQ(RegionMaskOf(r.options), 1u);
}

TEST(CliOptions, HelpPrintsTheUsageAndEndsWithZero) {
    ParseResult r = Parse({"--help"});
    ASSERT_TRUE(r.exitCode);
    EXPECT_EQ(*r.exitCode, 0);
    EXPECT_EQ(r.out, UsageText());
}

struct BadLine {
    std::vector<std::string> args;
    std::string complaint;  // what the first line must name
};

TEST(CliOptions, UsageErrorsSayWhatIsWrongThenShowTheUsage) {
    const std::vector<BadLine> cases = {
        {{"--bogus", "connect"}, "--bogus"},
        {{"--speed", "9600", "connect"}, "--speed"},
        {{"--speed", "fast", "connect"}, "--speed"},
        {{"--block", "512", "connect"}, "--block"},
        {{"--lang", "de", "connect"}, "--lang"},
        {{"--wait", "-1", "connect"}, "--wait"},
        {{"--wait", "0", "connect"}, "--wait"},
        {{"--port", "COMx", "connect"}, "COMx"},
        {{"--port", "ttyUSB0", "connect"}, "ttyUSB0"},
        {{}, "subcommand"},
        {{"erase"}, "erase"},
        {{"connect", "dump"}, "dump"},
        {{"dump"}, "--system"},
        {{"dump", "--system", "a.bin", "--data", "a.bin"}, "a.bin"},
        {{"flash", "--image", "/nonexistent/file.bin"}, "/nonexistent/file.bin"},
        {{"flash"}, "--system"},
        {{"dump", "--verify", "--system", "a.bin"}, "--verify"},
    };
    for (const BadLine& c : cases) {
        ParseResult r = Parse(c.args);
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        ASSERT_TRUE(r.exitCode) << line;
        EXPECT_EQ(*r.exitCode, 2) << line;
        std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_NE(first.find("quorlan-cli: "), std::string::npos) << line << ": " << first;
        EXPECT_NE(first.find(c.complaint), std::string::npos) << line << ": " << first;
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), UsageText()) << line;
    }
}

}  // namespace
}  // namespace quorlan::cli
