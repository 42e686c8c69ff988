// Waiting for input: the POSIX port wakes when the bytes it waits for are queued, a hung-up port
// does not spin, and the link keeps its time limits and stop checks whichever clock it runs on.
#include <chrono>
#include <thread>

#include "LinkFixture.h"

namespace quorlan::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point t0) {
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

class PortWaitTest : public ::testing::Test {
protected:
    PortWaitTest() : port(MakePosixPort()) {
        EXPECT_EQ(port->Open(pty.SlavePath()), 0);
        EXPECT_TRUE(port->DisableEvents() && port->ReadAttributes() && port->SetRawMode());
    }
    std::uint32_t Queued() {
        std::uint32_t n = 0;
        EXPECT_TRUE(port->Pending(n));
        return n;
    }
    Pty pty;
    std::unique_ptr<Port> port;
};

// A step of 20 s that must end long before: once when the bytes already wait in the device,
// once when they arrive (in two pieces) while the port waits.
TEST_F(PortWaitTest, WaitEndsWhenTheBytesAreQueued) {
    pty.Send(Hex("01 02 03 04"));
    auto t0 = SteadyClock::now();
    port->WaitInput(4, 20000);
    EXPECT_LT(SecondsSince(t0), 10.0);
    EXPECT_EQ(Queued(), 4u);

    std::thread far([&] {
        pty.Send(Bytes(3000, 0x55));
        pty.Send(Bytes(3000, 0xAA));
    });
    t0 = SteadyClock::now();
    while (Queued() < 6004 && SecondsSince(t0) < 10.0)
        port->WaitInput(6004, 20000);
    far.join();
    EXPECT_LT(SecondsSince(t0), 10.0);
    EXPECT_EQ(Queued(), 6004u);
}

TEST_F(PortWaitTest, WaitForMoreThanArrivesLastsTheWholeStep) {
    pty.Send(Hex("01 02 03"));
    const auto t0 = SteadyClock::now();
    port->WaitInput(4, 50);
    EXPECT_GE(SecondsSince(t0), 0.045);
    EXPECT_EQ(Queued(), 3u);
}

// The far end has gone: the wait takes its step (no busy loop) and the status then fails.
TEST_F(PortWaitTest, HungUpPortWaitsTheStepAndFails) {
    pty.CloseMaster();
    const auto t0 = SteadyClock::now();
    for (int i = 0; i < 3; ++i)
        port->WaitInput(1, 20);
    EXPECT_GE(SecondsSince(t0), 0.055);
    std::uint32_t n = 0;
    EXPECT_FALSE(port->Pending(n));
}

TEST_F(PortWaitTest, PseudoTerminalRefusesLowLatencyAndStaysUsable) {
    EXPECT_FALSE(port->RequestLowLatency());
    pty.Send(Hex("7E"));
    port->WaitInput(1, 20000);
    std::uint8_t b = 0;
    std::size_t got = 0;
    EXPECT_TRUE(port->Read(&b, 1, got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(b, 0x7E);
}

// A clock that counts the link's wait steps and advances its own time by them.
class CountingClock final : public LinkClock {
public:
    std::uint32_t TickMs() override { return now; }
    void SleepMs(std::uint32_t ms) override { now += ms; }
    void WaitInput(Port&, std::uint32_t needed, std::uint32_t ms) override {
        ++steps;
        lastNeeded = needed;
        now += ms;
    }
    std::uint32_t now = 0;
    int steps = 0;
    std::uint32_t lastNeeded = 0;
};

// The time limit counts in the clock's own milliseconds, one per wait step, as before.
TEST(LinkWaitTest, TimeLimitRunsOnTheLinksClock) {
    Pty pty;
    CountingClock clock;
    RecordingObserver obs;
    SerialLink link(std::make_unique<PosixPortFactory>(), &clock);
    link.SetObserver(&obs);
    ASSERT_EQ(link.Open(pty.SlavePath(), 65558, 65558), 0);
    pty.Send(Hex("01 02 03"));
    std::uint8_t buf[4] = {};
    std::uint32_t got = 9;
    EXPECT_EQ(link.TimedRead(buf, 4, &got, 300), 2);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(clock.steps, 301);
    EXPECT_EQ(clock.lastNeeded, 4u);
}

// On the real clock: a block sent in pieces is read whole, and a stop request ends a wait whose
// limit is a minute away.
TEST(LinkWaitTest, RealClockReadsWholeBlocksAndHonoursStop) {
    Pty pty;
    RecordingObserver obs;
    SerialLink link(std::make_unique<PosixPortFactory>(), nullptr);
    link.SetObserver(&obs);
    ASSERT_EQ(link.Open(pty.SlavePath(), 65558, 65558), 0);

    Bytes block(9000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 13 + 1);
    std::thread far([&] {
        pty.Send(Bytes(block.begin(), block.begin() + 4000));
        pty.Send(Bytes(block.begin() + 4000, block.end()));
    });
    Bytes in(block.size());
    std::uint32_t got = 0;
    EXPECT_EQ(link.TimedRead(in.data(), static_cast<std::uint32_t>(in.size()), &got, 20000), 0);
    far.join();
    EXPECT_EQ(got, block.size());
    EXPECT_EQ(in, block);

    std::thread stopper([&] { link.StopRequested = true; });
    const auto t0 = SteadyClock::now();
    std::uint8_t b = 0;
    EXPECT_EQ(link.TimedRead(&b, 1, &got, 60000), 0);
    stopper.join();
    EXPECT_EQ(got, 0u);
    EXPECT_LT(SecondsSince(t0), 30.0);
    link.StopRequested = false;
    link.Close();
}

}  // namespace
}  // namespace quorlan::test
