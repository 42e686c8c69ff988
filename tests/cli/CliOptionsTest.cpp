// The command line: values, defaults from the settings file, and usage errors (status 2).
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "CliOptions.h"
#include "Files.h"
#include "TempDir.h"

namespace quorlan::cli {
namespace {

using test::TempDir;
using test::WriteFile;

// Puts the program name in front as argv[0]; the default settings path names no file, so the
// built-in defaults apply. The pointers in argv point into args, which outlives the call.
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
    // ComPort holds a number that comes back as a COM name, here COM3; the other keys come back as
    // written.
    WriteFile(dir / "quorlan.ini",
              "[Settings]\nComPort=3\nComSpeed=230400\nBlockSize=4096\nLanguage=1251\n");
    ParseResult fromFile = Parse({"connect"}, dir / "quorlan.ini");
    ASSERT_FALSE(fromFile.exitCode);
    EXPECT_EQ(fromFile.options.port, "COM3");
    EXPECT_EQ(fromFile.options.speed, 230400u);
    EXPECT_EQ(fromFile.options.block, 4096u);
    EXPECT_EQ(fromFile.options.language, 1251);
    EXPECT_EQ(fromFile.options.command, Command::Connect);

    // Each given value replaces the one from the same settings file.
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
    // --lang en gives language 0, replacing the file's 1251.
    EXPECT_EQ(o.language, 0);
    ASSERT_TRUE(o.waitSeconds);
    EXPECT_DOUBLE_EQ(*o.waitSeconds, 2.5);
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.noColour);
    EXPECT_EQ(o.trace, "t.txt");
    EXPECT_EQ(o.loader, "x.res");
    EXPECT_EQ(o.command, Command::Dump);
    // files holds one path per region in system, image, data order; a region not named stays
    // empty.
    EXPECT_EQ(o.files[0], "");
    EXPECT_EQ(o.files[1], "i.bin");
    EXPECT_EQ(o.files[2], "d.bin");
    // System alone gives 1 (see FlashTakesExistingFilesAndVerify), and image with data gives 6.
    EXPECT_EQ(RegionMaskOf(o), 6u);
}

// --port auto is taken as it is when parsing; the devices are looked at when the command runs.
TEST(CliOptions, PortAutoIsTheOneUsbAdapter) {
    ParseResult r = Parse({"--port", "auto", "connect"});
    ASSERT_FALSE(r.exitCode) << r.err;
    EXPECT_EQ(r.options.port, "auto");

    // The UART has no USB fields and is not counted as an adapter; the FTDI adapter has a by-id
    // link, and the ACM one has none.
    const SerialDevice uart{"/dev/ttyS0", "serial8250", "", "", "", "", ""};
    SerialDevice ftdi{"/dev/ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A1"};
    ftdi.byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0";
    const SerialDevice acm{"/dev/ttyACM0", "cdc_acm", "2e04", "0300", "Nokia", "", ""};
    const std::string help = "\nTry 'quorlan-cli --help' for more information.\n";
    struct Case {
        std::vector<SerialDevice> devices;
        std::string port;
        std::string err;
    };
    // Traced: no devices or only the UART give the no-adapter error; UART plus FTDI gives the
    // FTDI's by-id path rather than /dev/ttyUSB0; ACM alone gives its device path; FTDI with ACM
    // gives the several-adapters error, listing each in the order given with its maker and
    // product, or the maker alone when the product is empty, and leaving the UART out.
    const std::vector<Case> cases{
        {{}, "", "quorlan-cli: --port auto: no USB serial adapter is present" + help},
        {{uart}, "", "quorlan-cli: --port auto: no USB serial adapter is present" + help},
        {{uart, ftdi}, ftdi.byId, ""},
        {{acm}, "/dev/ttyACM0", ""},
        {{ftdi, acm, uart},
         "",
         "quorlan-cli: --port auto: several USB serial adapters are present: /dev/ttyUSB0 (FTDI "
         "FT232R USB UART), /dev/ttyACM0 (Nokia); name one with --port" +
             help},
    };
    for (const Case& c : cases) {
        // Resolution works on a given device list, so no hardware is needed.
        const AutoPort found = ResolveAutoPort(c.devices);
        EXPECT_EQ(found.port, c.port);
        EXPECT_EQ(found.err, c.err);
    }
}

// With no settings file the defaults are COM1, 115200 bit/s, 1024-byte blocks, Quorlan.res and no
// wait limit.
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
    // flash checks at parse time that each file exists, so it is written first.
    WriteFile(dir / "s.bin", "abc");
    ParseResult r = Parse({"flash", "--system", dir / "s.bin", "--verify"});
    ASSERT_FALSE(r.exitCode) << r.err;
    EXPECT_EQ(r.options.command, Command::Flash);
    EXPECT_TRUE(r.options.verify);
    EXPECT_EQ(RegionMaskOf(r.options), 1u);
}

// --user-folder is found before the arguments are parsed (the folder it names holds the
// settings file they are read against), exactly as it is written and not after "--".
TEST(CliOptions, UserFolderIsFoundBeforeParsing) {
    struct Case {
        std::vector<const char*> args;
        bool wanted;
    };
    // Only the exact token counts, after another option's value too, but not with =yes attached or
    // after "--".
    for (const Case& c : {Case{{"quorlan-cli", "--user-folder", "connect"}, true},
                          Case{{"quorlan-cli", "--port", "COM3", "--user-folder", "ports"}, true},
                          Case{{"quorlan-cli", "connect"}, false},
                          Case{{"quorlan-cli", "--user-folder=yes", "connect"}, false},
                          Case{{"quorlan-cli", "dump", "--", "--user-folder"}, false}}) {
        EXPECT_EQ(WantsUserFolder(static_cast<int>(c.args.size()), c.args.data()), c.wanted)
            << c.args[1];
    }
    // The parser also records the option, so it is accepted and not reported as unknown.
    ParseResult r = Parse({"--user-folder", "connect"});
    ASSERT_FALSE(r.exitCode) << r.err;
    EXPECT_TRUE(r.options.userFolder);
    EXPECT_FALSE(Parse({"connect"}).options.userFolder);
}

TEST(CliOptions, HelpPrintsTheUsageAndEndsWithZero) {
    // --help needs no command; it writes UsageText to out and ends with status 0.
    ParseResult r = Parse({"--help"});
    ASSERT_TRUE(r.exitCode);
    EXPECT_EQ(*r.exitCode, 0);
    EXPECT_EQ(r.out, UsageText());
}

TEST(CliOptions, VersionPrintsTheVersionRecordAndEndsWithZero) {
    // --version needs no command and wins even when it follows one; it writes nothing to err.
    for (std::vector<std::string> args : {std::vector<std::string>{"--version"},
                                          std::vector<std::string>{"connect", "--version"}}) {
        ParseResult r = Parse(args);
        ASSERT_TRUE(r.exitCode);
        EXPECT_EQ(*r.exitCode, 0);
        EXPECT_EQ(r.out, "quorlan-cli 1.0.5.5 (built Jul 13 2005)\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(CliOptions, NoColorInTheEnvironmentTurnsTheColoursOff) {
    struct Case {
        const char* value;  // nullptr: not set
        bool noColour;
    };
    // Any set value, "0" and "no" included, turns colour off; only unset or empty keeps it on.
    for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"1", true}, Case{"0", true},
                          Case{"no", true}}) {
        // Passed as the environment lookup, answering only for NO_COLOR, so the test never reads
        // the process environment.
        auto environment = [&c](const char* name) -> const char* {
            return std::string_view(name) == "NO_COLOR" ? c.value : nullptr;
        };
        std::vector<const char*> argv{"quorlan-cli", "connect"};
        ParseResult r = ParseCommandLine(2, argv.data(), "/nonexistent.ini", environment);
        ASSERT_FALSE(r.exitCode) << r.err;
        EXPECT_EQ(r.options.noColour, c.noColour) << (c.value ? c.value : "(unset)");
    }
}

// One rejected command line and the reason the parser must give for it.
struct BadLine {
    std::vector<std::string> args;
    std::string reason;  // the whole first line after "quorlan-cli: "
};

TEST(CliOptions, UsageErrorsSayWhatIsWrongThenPointAtTheHelp) {
    // Among the reasons: a value is checked against its allowed set, a repeated --speed is
    // refused, --port auto is matched case-sensitively, a flash file is checked on disk at parse
    // time, two dump regions may not share a file, and --verify belongs to flash only.
    const std::vector<BadLine> cases = {
        {{"--bogus", "connect"}, "unknown option: --bogus"},
        {{"-x"}, "unknown option: -x"},
        {{"--speed", "9600", "connect"}, "--speed: 115200, 230400 or 460800 bit/s, not \"9600\""},
        {{"--speed", "fast", "connect"}, "--speed: 115200, 230400 or 460800 bit/s, not \"fast\""},
        {{"--speed", "115200", "--speed", "230400", "connect"}, "--speed is given more than once"},
        {{"--block", "512", "connect"}, "--block: 1024, 2048, 4096 or 8192 bytes, not \"512\""},
        {{"--lang", "de", "connect"}, "--lang: en or ru, not \"de\""},
        {{"--wait", "-1", "connect"}, "--wait: a positive number of seconds, not \"-1\""},
        {{"--wait", "0", "connect"}, "--wait: a positive number of seconds, not \"0\""},
        {{"--wait", "soon", "connect"}, "--wait: a positive number of seconds, not \"soon\""},
        {{"--wait", "nan", "connect"}, "--wait: a positive number of seconds, not \"nan\""},
        {{"--wait", "1e12", "connect"}, "--wait: at most 1000000 seconds, not \"1e12\""},
        {{"--port", "COMx", "connect"},
         "--port: COM1, COM2, ..., a device path such as /dev/ttyUSB0, or auto, not \"COMx\""},
        {{"--port", "ttyUSB0", "connect"},
         "--port: COM1, COM2, ..., a device path such as /dev/ttyUSB0, or auto, not \"ttyUSB0\""},
        {{"--port", "Auto", "connect"},
         "--port: COM1, COM2, ..., a device path such as /dev/ttyUSB0, or auto, not \"Auto\""},
        {{"connect", "--port"}, "--port needs a value"},
        {{}, "give a command: dump, flash, connect or ports"},
        {{"erase"}, "unknown command: erase"},
        {{"connect", "dump"}, "unexpected argument: dump"},
        {{"dump"}, "dump: give at least one of --system, --image, --data"},
        {{"dump", "--system"}, "--system needs a value"},
        {{"dump", "--system", "a.bin", "--data", "a.bin"},
         "dump: two regions into one file: a.bin"},
        {{"flash", "--image", "/nonexistent/file.bin"},
         "--image: /nonexistent/file.bin: No such file or directory"},
        {{"flash", "--image", "/"}, "--image: / is a folder, not a file"},
        {{"flash"}, "flash: give at least one of --system, --image, --data"},
        {{"dump", "--verify", "--system", "a.bin"}, "unknown option: --verify"},
    };
    // Every case must end with status 2, empty stdout, and on stderr exactly the reason line
    // followed by the help pointer.
    for (const BadLine& c : cases) {
        ParseResult r = Parse(c.args);
        // The arguments joined by spaces label a failing case.
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        ASSERT_TRUE(r.exitCode) << line;
        EXPECT_EQ(*r.exitCode, 2) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_EQ(r.err,
                  "quorlan-cli: " + c.reason + "\nTry 'quorlan-cli --help' for more information.\n")
            << line;
    }
}

}  // namespace
}  // namespace quorlan::cli
