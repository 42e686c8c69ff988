// Output of quorlan-cli: the window's log line form, colours, the progress bar, the trace file
// and the COMn names of the ports listing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>

#include "Console.h"
#include "Files.h"
#include "PortList.h"
#include "TempDir.h"
#include "TracePort.h"

namespace quorlan::cli {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteFile;

class UtcZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::optional<std::string> saved_;
};

using LogLine = UtcZone;

TEST_F(LogLine, TimePrefixIsTheWindowsForm) {
    // 2005-07-13 09:05:07 UTC
    EXPECT_EQ(FormatLogLine("Com port opened", 1121245507), "[09:05:07] Com port opened");
    EXPECT_EQ(FormatLogLine("x", 1121212800 + 23 * 3600 + 59 * 60 + 59), "[23:59:59] x");
}

TEST(LogText, TrimmedLikeTheWindowsLog) {
    EXPECT_EQ(TrimText("  \t Thread started\r\n"), "Thread started");
    EXPECT_EQ(TrimText(" \r\n\t\v\f"), "");
    EXPECT_EQ(TrimText("a b"), "a b");
}

std::string Captured(bool colour, const std::function<void(Console&)>& use) {
    TempDir dir;
    std::FILE* out = std::fopen((dir / "out").c_str(), "w+");
    std::FILE* err = std::fopen((dir / "err").c_str(), "w+");
    {
        Console console(out, err, colour, false);
        use(console);
    }
    std::fclose(out);
    std::fclose(err);
    return ReadText(dir / "out");
}

TEST(ConsoleLog, ColoursOnlyWhenAsked) {
    auto lines = [](Console& c) {
        c.Log("grey line", COLOUR_GREY);
        c.Log("   ", COLOUR_RED);  // nothing remains: no line
        c.Log("Can't open port (11) (Serial:146)", COLOUR_RED);
        c.Log("Phone switched to serial mode!", COLOUR_GREEN);
        c.Log("Com port opened", COLOUR_BLACK);
    };
    std::string plain = Captured(false, lines);
    EXPECT_EQ(plain.find('\033'), std::string::npos);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 4);
    EXPECT_NE(plain.find("] Can't open port (11) (Serial:146)\n"), std::string::npos);

    std::string coloured = Captured(true, lines);
    EXPECT_NE(coloured.find("\033[90m["), std::string::npos);
    EXPECT_NE(coloured.find("\033[31m["), std::string::npos);
    EXPECT_NE(coloured.find("Can't open port (11) (Serial:146)\033[0m\n"), std::string::npos);
    EXPECT_NE(coloured.find("\033[32m["), std::string::npos);
    // Black is the terminal's own colour, so the line stays readable on a dark background.
    std::size_t black = coloured.find("Com port opened");
    ASSERT_NE(black, std::string::npos);
    EXPECT_EQ(coloured.compare(black - 11, 1, "["), 0);
    EXPECT_NE(coloured[black - 12], 'm');
}

TEST(ConsoleLog, WarningsArePlainText) {
    std::string out = Captured(true, [](Console& c) { c.Plain("1. Switch OFF\r\n2. Connect"); });
    EXPECT_EQ(out, "1. Switch OFF\n2. Connect\n");
}

TEST(Progress, ShowsBytesRateAndTimeLeft) {
    std::string line = FormatProgress("Receiving...", 4 * 1024 * 1024, 8 * 1024 * 1024, 2.0, 100);
    EXPECT_NE(line.find("Receiving... ["), std::string::npos) << line;
    EXPECT_NE(line.find(" 50%"), std::string::npos) << line;
    EXPECT_NE(line.find("4.0 MiB/8.0 MiB"), std::string::npos) << line;
    EXPECT_NE(line.find("2.0 MiB/s"), std::string::npos) << line;
    EXPECT_NE(line.find("0:02 left"), std::string::npos) << line;
    EXPECT_LT(line.size(), 100u);
    // Before any rate is known, and a done count past the total.
    EXPECT_NE(FormatProgress("x", 0, 100, 0.0, 80).find("--:-- left"), std::string::npos);
    EXPECT_NE(FormatProgress("x", 200, 100, 1.0, 80).find("100%"), std::string::npos);
    EXPECT_LE(FormatProgress("a long caption", 1, 2, 1.0, 30).size(), 29u);
}

// Standard error not a terminal: a job's line every 10 %, and one at the next step whatever its
// share once the line's speed changed in the transfer (a flash that steps down goes back to a
// sector's start, below the tenth reported last).
TEST(ConsoleProgressLines, ASpeedChangeIsReportedAtTheNextStep) {
    TempDir dir;
    std::FILE* out = std::fopen((dir / "out").c_str(), "w+");
    std::FILE* err = std::fopen((dir / "err").c_str(), "w+");
    {
        Console console(out, err, false, false);
        console.SetProgressRegion("Data");
        std::string status = "Data, 1 of 1 — 0% — 460800 bit/s";
        const Console::StatusSource source = [&status] { return JobStatus{status}; };
        console.ProgressBegin("Sending...", 1000, JobStatus{status});
        for (std::uint32_t done : {100u, 150u}) {
            status = "Data, 1 of 1 — " + std::to_string(done / 10) + "% — 460800 bit/s";
            console.ProgressStep(done, source);
        }
        status = "Data, 1 of 1 — 6% — 230400 bit/s";
        console.StatusChanged();
        console.ProgressStep(60, source);
        console.ProgressStep(70, source);  // no line: the change was reported
        console.ProgressEnd();
        // Between transfers: the next one's start reports a line anyway, and no more.
        console.StatusChanged();
        status = "Data, 1 of 1 — 6% — 115200 bit/s";
        console.ProgressBegin("Receiving...", 1000, JobStatus{status});
        console.ProgressStep(80, source);
    }
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(ReadText(dir / "err"),
              "quorlan-cli: progress: Data, 1 of 1 — 0% — 460800 bit/s\n"
              "quorlan-cli: progress: Data, 1 of 1 — 10% — 460800 bit/s\n"
              "quorlan-cli: progress: Data, 1 of 1 — 6% — 230400 bit/s\n"
              "quorlan-cli: progress: Data, 1 of 1 — 6% — 115200 bit/s\n");
}

// A port that hands out scripted input and records output, for the trace decorator.
class ScriptPort final : public Port {
public:
    std::deque<std::uint8_t> input;
    std::string written;
    int Open(const std::string&) override { return 0; }
    bool GetSpeed(std::uint32_t& speed) override {
        speed = 38400;
        return true;
    }
    bool SetLine(std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t) override { return true; }
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written_) override {
        written.append(reinterpret_cast<const char*>(data), count);
        written_ = count;
        return true;
    }
    bool Pending(std::uint32_t& count) override {
        count = static_cast<std::uint32_t>(input.size());
        return true;
    }
    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
        got = 0;
        while (got < count && !input.empty()) {
            buffer[got++] = input.front();
            input.pop_front();
        }
        return true;
    }
    void Close() override {}
};

class ScriptFactory final : public PortFactory {
public:
    std::unique_ptr<Port> CreatePort() override {
        auto p = std::make_unique<ScriptPort>();
        for (int i = 0; i < 20; ++i) {
            p->input.push_back(static_cast<std::uint8_t>(0x81 + i));
        }
        return p;
    }
};

TEST(Trace, HoldsEveryByteBothWaysWithTimeAndHex) {
    TempDir dir;
    auto writer = std::make_shared<TraceWriter>(dir / "trace.txt");
    ASSERT_TRUE(writer->Ok());
    TracingPortFactory factory(std::make_unique<ScriptFactory>(), writer);
    std::unique_ptr<Port> port = factory.CreatePort();
    ASSERT_EQ(port->Open("/dev/ttyX"), 0);
    port->SetLine(115200, 8, 0, 0);
    const std::uint8_t exitFrame[] = {0x01, 0x13};
    std::size_t n = 0;
    ASSERT_TRUE(port->Write(exitFrame, 2, n));
    EXPECT_EQ(n, 2u);
    std::uint8_t buffer[32];
    ASSERT_TRUE(port->Read(buffer, 18, n));
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(buffer[0], 0x81);  // the decorator passes the bytes on unchanged
    port->Close();

    std::string trace = ReadText(dir / "trace.txt");
    EXPECT_NE(trace.find("# open /dev/ttyX"), std::string::npos) << trace;
    EXPECT_NE(trace.find("# line 115200 8N1"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" > 01 13 "), std::string::npos) << trace;
    // 18 bytes: one full line of 16, a continuation line of 2.
    EXPECT_NE(trace.find(" < 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F 90 |"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("            < 91 92 "), std::string::npos) << trace;
    EXPECT_NE(trace.find("# close"), std::string::npos) << trace;
    // Each line starts with the seconds since the trace began.
    EXPECT_NE(trace.find("\n   0.0"), std::string::npos) << trace;
}

TEST(Trace, HexLineShowsPrintableText) {
    const std::uint8_t at[] = {'A', 'T', '*', '*', '3', '\r'};
    std::string line = HexLine(at, sizeof at);
    EXPECT_EQ(line.substr(0, 18), "41 54 2A 2A 33 0D ");
    EXPECT_EQ(line.substr(line.size() - 8), "|AT**3.|");
}

TEST(PortNames, ComNamesFollowThePortsSectionAndTheDefault) {
    TempDir dir;
    WriteFile(dir / "dev", "");
    std::filesystem::create_symlink(dir / "dev", dir / "by-id");
    WriteFile(dir / "quorlan.ini",
              "[Ports]\nCOM3=" + (dir / "by-id") + "\nCOM1=" + (dir / "dev") + "\n");
    // Two names reach the device: COM1 directly, COM3 through a symbolic link.
    EXPECT_EQ(ComNamesFor(dir / "dev", dir / "quorlan.ini", 8),
              (std::vector<std::string>{"COM1", "COM3"}));
    // /dev/ttyS1 is COM2 by default; COM1 is mapped elsewhere, so /dev/ttyS0 has no name.
    EXPECT_EQ(ComNamesFor("/dev/ttyS1", dir / "quorlan.ini", 8),
              (std::vector<std::string>{"COM2"}));
    EXPECT_TRUE(ComNamesFor("/dev/ttyS0", dir / "quorlan.ini", 8).empty());
}

// The listing: which COMn reaches each device, whether this user can open it and why not, what
// it is, and its by-id link.
TEST(PortNames, ListingTellsComNameAccessAndLink) {
    TempDir dir;
    WriteFile(dir / "dev", "");
    std::filesystem::create_symlink(dir / "dev", dir / "by-id");
    SerialDevice usb{dir / "dev", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2"};
    usb.byId = dir / "by-id";
    const SerialDevice acm{"/dev/ttyACM0", "cdc_acm", "2e04", "0300", "Nokia", "", ""};
    const SerialDevice uart{"/dev/ttyS0", "serial8250", "", "", "", "", ""};
    const SerialDevice other{"/dev/ttyS1", "serial8250", "", "", "", "", ""};
    WriteFile(dir / "quorlan.ini", "[Ports]\nCOM1=" + (dir / "by-id") + "\nCOM2=/dev/ttyGONE\n");

    // A /proc where ModemManager holds the ACM device.
    std::filesystem::create_directories(dir.Path() / "proc/812/fd");
    WriteFile(dir / "proc/812/comm", "ModemManager\n");
    std::filesystem::create_symlink("/dev/ttyACM0", dir.Path() / "proc/812/fd/9");
    AccessProbe access;
    access.procRoot = dir / "proc";
    access.accessErrno = [](const std::string& path) {
        return path == "/dev/ttyS0" || path == "/dev/ttyS1" ? EACCES : 0;
    };
    access.accessGroup = [](const std::string& path) {
        return path == "/dev/ttyS0" ? "dialout" : "";
    };

    const std::string list =
        FormatPortList({usb, acm, uart, other}, dir / "quorlan.ini", 8, access);
    auto row = [](const std::string& path, const std::string& com, const std::string& open) {
        char head[200];
        std::snprintf(head, sizeof head, "%-22s %-10s %-4s ", path.c_str(), com.c_str(),
                      open.c_str());
        return std::string(head);
    };
    EXPECT_EQ(list, row("Device", "COM", "Open") + "About\n" + row(dir / "dev", "COM1", "yes") +
                        "usb 0403:6001 FTDI FT232R USB UART serial A1B2 (ftdi_sio)\n" +
                        row("", "", "") + (dir / "by-id") + "\n" + row("/dev/ttyACM0", "-", "no") +
                        "usb 2e04:0300 Nokia (cdc_acm); held by ModemManager (pid 812)\n" +
                        row("/dev/ttyS0", "-", "no") +
                        "(serial8250); permission denied: join the group dialout\n" +
                        row("/dev/ttyS1", "-", "no") + "(serial8250); permission denied\n" +
                        // COM2 is mapped to a device that is not here.
                        "COM2 -> /dev/ttyGONE (not present)\n")
        << list;
}

}  // namespace
}  // namespace quorlan::cli
