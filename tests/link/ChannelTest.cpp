// The port channel against a real pseudo-terminal; the test plays the far end.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "LinkFixture.h"
#include "TempDir.h"

namespace quorlan::test {
namespace {

using Lines_ = std::vector<std::string>;

// The tests use link, pty, faults, obs, sound, clock and settings from LinkFixture, and each
// starts with the link closed: SetSpeed before any open returns 12.
class ChannelTest : public LinkFixture {};

// Open logs only the opened line. A speed line comes from SetSpeed, and only when the speed
// changes. The new link starts in STATE_BOOT with its stop, loader and close flags all clear.
TEST_F(ChannelTest, OpenLogsOpenedAndNoSpeedLine) {
    EXPECT_EQ(OpenPty(), 0);
    EXPECT_TRUE(link->PortOpen());
    EXPECT_EQ(Lines(), Lines_{"black:Com port opened"});
    EXPECT_EQ(link->State(), STATE_BOOT);
    EXPECT_FALSE(link->StopRequested());
    EXPECT_FALSE(link->LoaderActive());
    EXPECT_FALSE(link->ClosePending());
    EXPECT_EQ(sound.alerts.load(), 0);
}

// A second Open on an open link returns 10, logs one red line and plays one alert, but leaves the
// existing handle and its settings as they were.
TEST_F(ChannelTest, OpenTwiceReports10AndThePortKeepsWorking) {
    OpenQuiet();
    ASSERT_EQ(link->SetSpeed(115200, 8, 0, 0), 0);
    obs.Clear();
    EXPECT_EQ(OpenPty(), 10);
    EXPECT_EQ(Lines(), Lines_{"red:Port already open (10) (Serial:130)"});
    EXPECT_EQ(sound.alerts.load(), 1);
    // Same handle, same settings: bytes still flow both ways and the speed was kept.
    EXPECT_TRUE(link->PortOpen());
    pty.Send(Hex("5A"));
    std::uint8_t b = 0;
    std::uint32_t got = 0;
    EXPECT_EQ(link->TimedRead(&b, 1, &got, 2000), 0);
    EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(link->WriteByte(0xA5), 0);
    EXPECT_EQ(pty.Receive(1), Hex("A5"));
    // SetSpeed at the same 115200 logs nothing, which shows the failed reopen kept the speed set
    // before it.
    obs.Clear();
    EXPECT_EQ(link->SetSpeed(115200, 8, 0, 0), 0);
    EXPECT_TRUE(Lines().empty());
}

// A path that does not exist gives 11 and one alert, and the link stays closed.
TEST_F(ChannelTest, MissingPortReports11) {
    EXPECT_EQ(link->Open(SettingsFor("/dev/quorlan-no-such-port")), 11);
    EXPECT_FALSE(link->PortOpen());
    EXPECT_EQ(Lines(), Lines_{"red:Can't open port (11) (Serial:146)"});
    EXPECT_EQ(sound.alerts.load(), 1);
}

// While the first link holds the device, a second link's Open fails with the same code and report
// as a missing port.
TEST_F(ChannelTest, PortHeldByAnotherLinkReports11) {
    OpenQuiet();
    RecordingObserver other;
    SerialLink second(std::make_unique<PosixPortFactory>(), &clock);
    second.SetObserver(&other);
    EXPECT_EQ(second.Open(settings), 11);
    EXPECT_EQ(other.Lines(), Lines_{"red:Can't open port (11) (Serial:146)"});
    // Once the first link lets go, the port can be opened again.
    link->Close();
    EXPECT_EQ(second.Open(settings), 0);
    second.Close();
}

// One case per step of Open: the step made to fail, the code Open returns for it, and its red
// report.
struct SetupFailure {
    Step step;
    int code;
    std::string report;
};

class SetupFailureTest : public LinkFixture, public ::testing::WithParamInterface<SetupFailure> {};

// A failing step closes the port before reporting, so "Com port closed" comes ahead of the red
// line. Healing the step and opening again shows the device was released.
TEST_P(SetupFailureTest, ClosesThePortThenReports) {
    faults->Fail(GetParam().step);
    EXPECT_EQ(OpenPty(), GetParam().code);
    EXPECT_FALSE(link->PortOpen());
    EXPECT_EQ(Lines(), (Lines_{"black:Com port closed", "red:" + GetParam().report}));
    EXPECT_EQ(sound.alerts.load(), 1);
    // The device was let go: it opens again once the step works.
    faults->Heal(GetParam().step);
    obs.Clear();
    EXPECT_EQ(OpenPty(), 0);
}

// Each step has its own code (6, 5, 7, 8) and its own source line in the report.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetupFailureTest,
    ::testing::Values(SetupFailure{Step::QueueSizes, 6, "Setup comm port (6) (Serial:162)"},
                      SetupFailure{Step::DisableEvents, 5, "Error (5) (Serial:171)"},
                      SetupFailure{Step::ReadAttributes, 7, "Error (7) (Serial:180)"},
                      SetupFailure{Step::SetRawMode, 8, "Error (8) (Serial:195)"}));

// A queue size of 0 skips the queue step entirely, so a fault set on that step never fires and
// Open succeeds.
TEST_F(ChannelTest, ZeroQueueSizesSkipTheQueueStep) {
    faults->Fail(Step::QueueSizes);
    settings.queueSize = 0;
    EXPECT_EQ(OpenPty(), 0);
    EXPECT_EQ(Lines(), Lines_{"black:Com port opened"});
}

// Two calls at 115200 log one line, then the change to 460800 logs another.
TEST_F(ChannelTest, SetSpeedLogsAChangeOnce) {
    OpenQuiet();
    EXPECT_EQ(link->SetSpeed(115200, 8, 0, 0), 0);
    EXPECT_EQ(link->SetSpeed(115200, 8, 0, 0), 0);
    EXPECT_EQ(link->SetSpeed(460800, 8, 0, 0), 0);
    EXPECT_EQ(Lines(), (Lines_{"grey:Port speed 115200", "grey:Port speed 460800"}));
}

// A GetSpeed fault returns 17. A SetLine fault returns 18, but only after "Port speed 230400" is
// already logged.
TEST_F(ChannelTest, SetSpeedFailures) {
    EXPECT_EQ(link->SetSpeed(115200, 8, 0, 0), 12);
    OpenQuiet();
    faults->Fail(Step::GetSpeed);
    EXPECT_EQ(link->SetSpeed(115200, 8, 0, 0), 17);
    faults->Heal(Step::GetSpeed);
    faults->Fail(Step::SetLine);
    EXPECT_EQ(link->SetSpeed(230400, 8, 0, 0), 18);
    EXPECT_EQ(Lines(), (Lines_{"red:Error (17) (Serial:483)", "grey:Port speed 230400",
                               "red:Error (18) (Serial:507)"}));
    EXPECT_EQ(sound.alerts.load(), 2);
}

TEST_F(ChannelTest, SetSpeedWithoutPortReports475) {
    EXPECT_EQ(link->SetSpeed(115200, 8, 0, 0), 12);
    EXPECT_EQ(Lines(), Lines_{"red:Error (12) (Serial:475)"});
}

// TimedRead takes nothing until the whole count is queued. With 3 of 4 bytes present it waits the
// full 2000 ms on the test clock and returns 2 with got 0 and the buffer untouched. The 3 bytes
// stay queued for a later read of 3.
TEST_F(ChannelTest, TimedReadOfFourWhenThreeArriveTimesOutAndKeepsThem) {
    OpenQuiet();
    pty.Send(Hex("01 02 03"));
    std::uint8_t buf[8] = {0xEE, 0xEE, 0xEE, 0xEE};
    std::uint32_t got = 99;
    EXPECT_EQ(link->TimedRead(buf, 4, &got, 2000), 2);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(buf[0], 0xEE);  // nothing half-read
    EXPECT_TRUE(Lines().empty());
    EXPECT_GE(clock.SleptMs(), 2000u);
    std::uint32_t queued = 0;
    EXPECT_EQ(link->QueueStatus(queued), 0);  // the status itself did not fail
    EXPECT_EQ(queued, 3u);
    EXPECT_EQ(link->TimedRead(buf, 3, &got, 2000), 0);
    EXPECT_EQ(Bytes(buf, buf + 3), Hex("01 02 03"));
}

// Polls for up to about 1000 ms until all 10 bytes are queued, so the 1-byte read is shown to
// leave exactly 9 behind.
TEST_F(ChannelTest, TimedReadTakesOnlyWhatWasAsked) {
    OpenQuiet();
    pty.Send(Hex("00 01 02 03 04 05 06 07 08 09"));
    std::uint32_t queued = 0;
    for (int i = 0; i < 1000 && queued < 10; ++i) {
        link->QueueStatus(queued);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::uint8_t b = 0xEE;
    std::uint32_t got = 0;
    EXPECT_EQ(link->TimedRead(&b, 1, &got, 2000), 0);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(b, 0x00);
    EXPECT_EQ(link->QueueStatus(queued), 0);
    EXPECT_EQ(queued, 9u);
}

// With stop requested, TimedRead returns 0 at once (under 10 ms slept) and copies nothing. The
// queued bytes are still there once the flag is cleared.
TEST_F(ChannelTest, TimedReadOnStopReadsNothing) {
    OpenQuiet();
    pty.Send(Hex("AA BB"));
    link->SetStopRequested(true);
    std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    std::uint32_t got = 99;
    EXPECT_EQ(link->TimedRead(buf, 4, &got, 2000), 0);
    EXPECT_LT(got, 4u);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_LT(clock.SleptMs(), 10u);
    link->SetStopRequested(false);
    EXPECT_EQ(link->TimedRead(buf, 2, &got, 2000), 0);
    EXPECT_EQ(Bytes(buf, buf + 2), Hex("AA BB"));
}

// The tty layer hands over at most about 4 KiB at a time; whole blocks must still be read at once.
TEST_F(ChannelTest, WholeBlocksAreReadByOneTimedRead) {
    // The far end sends from its own thread while the read runs, so one TimedRead must gather the
    // whole 8192- or 65542-byte block within its 2000 ms limit.
    OpenQuiet();
    for (std::size_t size : {std::size_t{8192}, std::size_t{65542}}) {
        Bytes block(size);
        for (std::size_t i = 0; i < size; ++i)
            block[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::thread far([&] { pty.Send(block); });
        Bytes in(size);
        std::uint32_t got = 0;
        EXPECT_EQ(link->TimedRead(in.data(), static_cast<std::uint32_t>(size), &got, 2000), 0);
        far.join();
        EXPECT_EQ(got, size);
        EXPECT_EQ(in, block);
    }
    EXPECT_TRUE(Lines().empty());
}

// RawRead returns 12 without a port. It returns 23 for a zero count and 23 for an empty queue,
// each with its own source line. A read fault returns 4.
TEST_F(ChannelTest, RawReadReports) {
    std::uint8_t b[4];
    EXPECT_EQ(link->RawRead(b, 1), 12);
    OpenQuiet();
    EXPECT_EQ(link->RawRead(b, 0), 23);
    EXPECT_EQ(link->RawRead(b, 4), 23);  // nothing queued
    faults->Fail(Step::Read);
    EXPECT_EQ(link->RawRead(b, 4), 4);
    EXPECT_EQ(Lines(), (Lines_{"red:Read NULL (23) (Serial:605)", "red:Read NULL (23) (Serial:617)",
                               "red:Read (4) (Serial:612)"}));
}

// Waits until the byte is queued, so the read itself is reached and fails with 4 rather than
// timing out.
TEST_F(ChannelTest, ReadFailureInsideTimedReadIsCode4) {
    OpenQuiet();
    pty.Send(Hex("11"));
    std::uint32_t queued = 0;
    for (int i = 0; i < 1000 && queued == 0; ++i) {
        link->QueueStatus(queued);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    faults->Fail(Step::Read);
    std::uint8_t b = 0;
    EXPECT_EQ(link->TimedRead(&b, 1, nullptr, 2000), 4);
    EXPECT_EQ(Lines(), Lines_{"red:Read (4) (Serial:612)"});
}

// ReportAndStop returns the error's code (22 for ERR_LOADER_FILE), sets both the stop and
// close-pending flags, logs the report and plays one alert.
TEST_F(ChannelTest, ReportWithStopSetsTheFlagsAndPlaysTheAlert) {
    EXPECT_EQ(link->ReportAndStop(ERR_LOADER_FILE, "Serial", 1084), 22);
    EXPECT_TRUE(link->StopRequested());
    EXPECT_TRUE(link->ClosePending());
    EXPECT_EQ(Lines(), Lines_{"red:Error (22) (Serial:1084)"});
    EXPECT_EQ(sound.alerts.load(), 1);
}

// With the loader active, Close first sends the exit frame 01 13, then clears the loader flag and
// closes. A second Close on the closed link returns 0 and logs nothing.
TEST_F(ChannelTest, CloseWithLoaderActiveSendsExitFrameFirst) {
    OpenQuiet();
    link->SetLoaderActive(true);
    EXPECT_EQ(link->Close(), 0);
    EXPECT_FALSE(link->LoaderActive());
    EXPECT_FALSE(link->PortOpen());
    EXPECT_EQ(pty.Receive(2), Hex("01 13"));
    EXPECT_EQ(Lines(), Lines_{"black:Com port closed"});
    obs.Clear();
    EXPECT_EQ(link->Close(), 0);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ChannelTest, CloseWithoutLoaderSendsNothing) {
    OpenQuiet();
    link->Close();
    EXPECT_TRUE(pty.ReceiveAll().empty());
}

// WriteByte without a port reports 12 itself. A failing Write returns 3 with written set to 0 and
// logs nothing.
TEST_F(ChannelTest, WriteFailures) {
    EXPECT_EQ(link->WriteByte(0x7E), 12);
    EXPECT_EQ(Lines(), Lines_{"red:Error (12) (Serial:534)"});
    OpenQuiet();
    faults->Fail(Step::Write);
    std::uint32_t written = 99;
    EXPECT_EQ(link->Write("abc", 3, &written), 3);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(Lines().empty());  // the caller reports
}

// A failing pending-count query returns 19 and is reported from the same source line as in the
// hang-up case.
TEST_F(ChannelTest, QueueStatusFailures) {
    std::uint32_t q = 0;
    EXPECT_EQ(link->QueueStatus(q), 12);
    OpenQuiet();
    faults->Fail(Step::Pending);
    EXPECT_EQ(link->QueueStatus(q), 19);
    EXPECT_EQ(Lines(), Lines_{"red:Error (19) (Serial:766)"});
}

// An unplugged adapter: the status fails at once instead of a read loop that spins to its limit.
TEST_F(ChannelTest, HangUpIsAFailureNotABusyLoop) {
    // Closing the master side hangs up the line. TimedRead then fails with 19 within 100 ms of
    // test clock, and the following WriteByte returns 3 without adding a line of its own.
    OpenQuiet();
    pty.CloseMaster();
    std::uint8_t b = 0;
    EXPECT_EQ(link->TimedRead(&b, 1, nullptr, 2000), 19);
    EXPECT_LT(clock.SleptMs(), 100u);
    EXPECT_EQ(link->WriteByte(0x06), 3);
    EXPECT_EQ(Lines(), (Lines_{"red:Error (19) (Serial:766)",
                               "black:The line hung up: the cable or the adapter was unplugged."}));
}

}  // namespace
}  // namespace quorlan::test
