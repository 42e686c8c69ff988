// Loader command frames, result bytes and text lines against a real pseudo-terminal.
#include <thread>

#include "LinkFixture.h"

namespace quorlan::test {
namespace {

using Lines_ = std::vector<std::string>;

// Sends loader commands through the link to a pseudo-terminal and checks the exact bytes that
// arrive, the result codes, and the coloured lines the link reports, using LinkFixture's pty,
// fault switch and observer. Tests that skip OpenQuiet exercise the closed-port path.
class FrameTest : public LinkFixture {};

struct FrameCase {
    int code;
    std::uint32_t arg1, arg2;
    Bytes frame;
};

TEST_F(FrameTest, FramesAreByteExact) {
    // A frame begins with the count of bytes that follow, then the opcode and little-endian 32-bit
    // arguments: 230400 is 0x038400, sent as 00 84 03 00. A write with size 0 drops the second
    // argument, so its count is 05; AT commands go as plain text ending in a carriage return.
    const FrameCase cases[] = {
        {CMD_EXIT, 0, 0, Hex("01 13")},
        {CMD_SET_BLOCK, 4096, 0, Hex("05 36 00 10 00 00")},
        {CMD_SET_SPEED, 230400, 0, Hex("05 29 00 84 03 00")},
        {CMD_MODE, MODE_IDLE, 0, Hex("05 31 36 00 00 00")},
        {CMD_MODE, MODE_DUMP, 0, Hex("05 31 18 00 00 00")},
        {CMD_MODE, MODE_FLASH, 0, Hex("05 31 12 00 00 00")},
        {CMD_READ, 0x1000000, 0x800000, Hex("09 34 00 00 00 01 00 00 80 00")},
        {CMD_WRITE, 0x2000000, 0x500000, Hex("09 35 00 00 00 02 00 00 50 00")},
        {CMD_WRITE, 0x2000000, 0, Hex("05 35 00 00 00 02")},  // an empty file
        {CMD_UPLOAD, 100, 0, Hex("05 14 64 00 00 00")},
        {CMD_AT, 0, 0, Str("AT\r")},
        {CMD_AT_DOWNLOAD, 0, 0, Str("AT**3\r")},
    };
    OpenQuiet();
    for (const auto& c : cases) {
        EXPECT_EQ(link->SendCommand(c.code, c.arg1, c.arg2), 0);
        EXPECT_EQ(pty.Receive(c.frame.size()), c.frame) << c.code;
    }
    // Nothing is sent beyond the listed frames, and sending logs no lines.
    EXPECT_TRUE(pty.ReceiveAll().empty());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(FrameTest, SendCommandWithoutPortIs12AndSilent) {
    // With no port open, SendCommand returns 12 and logs no line and sounds no alert.
    EXPECT_EQ(link->SendCommand(CMD_MODE, MODE_IDLE), 12);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(sound.alerts.load(), 0);
}

TEST_F(FrameTest, SendCommandWriteFailureIs20AndSilent) {
    OpenQuiet();
    faults->Fail(Step::Write);
    // A failed write returns 20 and also logs nothing.
    EXPECT_EQ(link->SendCommand(CMD_MODE, MODE_IDLE), 20);
    EXPECT_TRUE(Lines().empty());
}

struct ResponseCase {
    Bytes reply;
    int result;
    Lines_ lines;
};

TEST_F(FrameTest, ReadResponseTable) {
    // A zero reply returns 0 and logs nothing; any other byte is returned as its value and logged
    // in lower-case hex with no leading zeros; no reply at all is a timeout, code 2.
    const ResponseCase cases[] = {
        {Hex("00"), 0, {}},
        {Hex("FE"), 254, {"grey:Response [0xfe]"}},
        {Hex("0F"), 15, {"grey:Response [0xf]"}},
        {{}, 2, {"red:Timeout (2) (Serial:450)"}},
    };
    OpenQuiet();
    for (const auto& c : cases) {
        // Clearing the observer keeps the lines of each case apart.
        obs.Clear();
        pty.Send(c.reply);
        EXPECT_EQ(link->ReadResponse(), c.result);
        EXPECT_EQ(Lines(), c.lines);
    }
}

TEST_F(FrameTest, SendModeSendsTheFrameAndReturnsTheResult) {
    OpenQuiet();
    pty.Send(Hex("FE"));
    EXPECT_EQ(link->SendMode(MODE_DUMP), 254);
    EXPECT_EQ(pty.Receive(6), Hex("05 31 18 00 00 00"));
    EXPECT_EQ(Lines(), Lines_{"grey:Response [0xfe]"});
    link->Close();
    obs.Clear();
    // After Close, SendMode logs the closed-port code 12 itself, whereas SendCommand stays silent.
    EXPECT_EQ(link->SendMode(MODE_IDLE), 12);
    EXPECT_EQ(Lines(), Lines_{"red:Error (12) (Serial:823)"});
}

TEST_F(FrameTest, ReadUntilStopsAfterTheTerminator) {
    OpenQuiet();
    pty.Send(Str("hello\rrest"));
    char buf[16];
    std::uint32_t n = 0;
    // The read stops at the first terminator and keeps it; the four bytes after it stay queued.
    EXPECT_EQ(link->ReadUntil(buf, 8, '\r', &n, 2000), 0);
    EXPECT_EQ(n, 6u);
    EXPECT_STREQ(buf, "hello\r");
    std::uint32_t queued = 0;
    link->QueueStatus(queued);
    EXPECT_EQ(queued, 4u);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(FrameTest, ReadUntilLineTooLongIs16) {
    OpenQuiet();
    pty.Send(Str("abcdefg\r"));
    char buf[8];  // maxLength 4 needs 6 bytes: 5 read and the closing zero
    std::uint32_t n = 0;
    // With maxLength 4, a fifth byte and still no terminator ends the read with 16; the buffer
    // then holds those five bytes and a closing zero.
    EXPECT_EQ(link->ReadUntil(buf, 4, '\r', &n, 2000), 16);
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(Lines(), Lines_{"red:Error (16) (Serial:384)"});
}

TEST_F(FrameTest, ReadUntilTimeLimitCoversTheWholeLine) {
    OpenQuiet();
    pty.Send(Str("abc"));
    char buf[16];
    std::uint32_t n = 0;
    // The limit covers the whole line, so a partial line returns 2 together with the bytes that
    // did arrive.
    EXPECT_EQ(link->ReadUntil(buf, 8, '\r', &n, 2000), 2);
    EXPECT_EQ(n, 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(Lines(), Lines_{"red:Timeout (2) (Serial:358)"});
}

TEST_F(FrameTest, WaitForTokenSkipsEchoAndOtherLines) {
    // Echo, blank lines, surrounding spaces and tabs, and unrelated lines are all skipped; the
    // wait consumes everything up to the token line.
    const std::pair<int, std::string> cases[] = {
        {CMD_AT, "AT\rOK\r"},
        {CMD_AT, "AT\r\nOK\r"},
        {CMD_AT, "\r\nAT\r\n\r\n  OK \t\r"},
        {CMD_AT, "noise\r\nOK\r"},
        {CMD_AT_DOWNLOAD, "AT**3\r\nDownload Initiated\r"},
    };
    OpenQuiet();
    for (const auto& [code, text] : cases) {
        pty.Send(text);
        EXPECT_EQ(link->WaitForToken(code, '\r'), 0) << text;
        std::uint32_t queued = 0;
        link->QueueStatus(queued);
        EXPECT_EQ(queued, 0u);
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(FrameTest, WaitForTokenIsExactAndCaseSensitive) {
    OpenQuiet();
    pty.Send(Str("ok\rOK!\rOKAY\r"));
    // No line here is exactly OK, so the wait times out, and both the line reader and the wait log
    // a timeout.
    EXPECT_EQ(link->WaitForToken(CMD_AT, '\r'), 2);
    EXPECT_EQ(Lines(), (Lines_{"red:Timeout (2) (Serial:358)", "red:Timeout (2) (Serial:428)"}));
}

// A line longer than the buffer allows is reported, and the wait goes on to the next line.
TEST_F(FrameTest, WaitForTokenSurvivesAnOverlongLine) {
    OpenQuiet();
    std::string text(DATA_BUFFER_SIZE + 10, 'x');
    text += "\rAT\rOK\r";
    // The text is sent from its own thread, so sending and WaitForToken's reading run at the same
    // time.
    std::thread far([&] { pty.Send(text); });
    EXPECT_EQ(link->WaitForToken(CMD_AT, '\r'), 0);
    far.join();
    EXPECT_EQ(Lines(), Lines_{"red:Error (16) (Serial:384)"});
}

}  // namespace
}  // namespace quorlan::test
