// Waiting for input: the POSIX port wakes when the bytes it waits for are queued, a hung-up port
// does not spin, and the link keeps its time limits and stop checks whichever clock it runs on.
#include <poll.h>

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

// The idle wait ends at once on each of its events (a 20 s step each time): the wake-up, bytes
// already queued, a byte arriving, a hang-up. Without any of them it lasts its step.
TEST_F(PortWaitTest, IdleWaitEndsOnWakeBytesOrHangUp) {
    WakeEvent wake;
    ASSERT_GE(wake.Fd(), 0);

    auto t0 = SteadyClock::now();
    port->WaitIdle(wake.Fd(), 50);
    EXPECT_GE(SecondsSince(t0), 0.045);
    t0 = SteadyClock::now();
    port->WaitIdle(-1, 50);
    EXPECT_GE(SecondsSince(t0), 0.045);

    std::thread waker([&] { wake.Signal(); });
    t0 = SteadyClock::now();
    port->WaitIdle(wake.Fd(), 20000);
    waker.join();
    EXPECT_LT(SecondsSince(t0), 10.0);
    wake.Clear();

    pty.Send(Hex("41"));
    EXPECT_EQ(Queued(), 1u);
    t0 = SteadyClock::now();
    port->WaitIdle(wake.Fd(), 20000);
    EXPECT_LT(SecondsSince(t0), 10.0);
    std::uint8_t b = 0;
    std::size_t got = 0;
    EXPECT_TRUE(port->Read(&b, 1, got));

    std::thread far([&] { pty.Send(Hex("42")); });
    t0 = SteadyClock::now();
    port->WaitIdle(wake.Fd(), 20000);
    far.join();
    EXPECT_LT(SecondsSince(t0), 10.0);
    EXPECT_EQ(Queued(), 1u);
    EXPECT_TRUE(port->Read(&b, 1, got));
    EXPECT_EQ(b, 0x42);

    std::thread hangUp([&] { pty.CloseMaster(); });
    t0 = SteadyClock::now();
    port->WaitIdle(wake.Fd(), 20000);
    hangUp.join();
    EXPECT_LT(SecondsSince(t0), 10.0);
    std::uint32_t n = 0;
    EXPECT_FALSE(port->Pending(n));
}

// Every write of the worker's flags leaves the wake-up readable until it is cleared; a compare
// that fails writes nothing and wakes nobody.
TEST(WakeTest, WritesOfTheFlagsSignalTheWakeUp) {
    WakeEvent wake;
    ASSERT_GE(wake.Fd(), 0);
    auto readable = [&] {
        pollfd p{wake.Fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    Signalled<std::int32_t> state(STATE_BOOT, wake);
    Signalled<bool> stop(false, wake);
    EXPECT_FALSE(readable());

    state = STATE_IDLE;
    EXPECT_TRUE(readable());
    state.store(STATE_DUMP);
    wake.Clear();  // one clear takes every signal so far
    EXPECT_FALSE(readable());
    EXPECT_EQ(state.load(), STATE_DUMP);

    std::int32_t expected = STATE_FLASH;
    EXPECT_FALSE(state.compare_exchange_strong(expected, STATE_IDLE));
    EXPECT_EQ(expected, STATE_DUMP);
    EXPECT_FALSE(readable());
    EXPECT_TRUE(state.compare_exchange_strong(expected, STATE_IDLE));
    EXPECT_TRUE(readable());
    EXPECT_TRUE(state == STATE_IDLE);
    wake.Clear();

    stop = true;
    EXPECT_TRUE(readable());
    EXPECT_TRUE(stop);
}

// On the real clock an idle worker sleeps in its idle wait, and what it must act on ends that
// wait at once: bytes arriving (dropped), a stop asked for (the connection ends),
// a stop request (the worker ends and leaves the port open). Each would otherwise take 20 s.
TEST(LinkWaitTest, IdleWorkerWakesForBytesAndEveryStop) {
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "RequestStop()" : "SetStopRequested(true)");
        Pty pty;
        RecordingObserver obs;
        auto ports = std::make_shared<FaultConfig>();
        ports->idleWaitMs = 20000;
        TestLink link(std::make_unique<FaultPortFactory>(ports), nullptr);
        link.SetObserver(&obs);
        ASSERT_EQ(link.Open(SettingsFor(pty.SlavePath())), 0);
        link.SetState(STATE_IDLE);
        ASSERT_EQ(link.StartWorker(), 0);
        const auto until = [](const auto& done) {
            const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
            while (!done() && SteadyClock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return done();
        };
        ASSERT_TRUE(until([&] { return ports->idleWaits.load() >= 1; }));
        EXPECT_GE(ports->idleWakeFd.load(), 0);
        EXPECT_EQ(ports->idleAskedMs.load(), IDLE_STEP_MS);

        pty.Send(Bytes(300, 0x5A));
        EXPECT_TRUE(until([&] { return ports->bytesRead.load() == 300; }));

        const auto t0 = SteadyClock::now();
        if (how == 0)
            link.RequestStop();
        else
            link.SetStopRequested(true);
        EXPECT_TRUE(until([&] { return !link.WorkerRunning(); }));
        EXPECT_LT(SecondsSince(t0), 10.0);
        link.JoinWorker();
        EXPECT_EQ(link.PortOpen(), how != 0);
        if (link.PortOpen())
            link.Close();
    }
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
    TestLink link(std::make_unique<PosixPortFactory>(), &clock);
    link.SetObserver(&obs);
    ASSERT_EQ(link.Open(SettingsFor(pty.SlavePath())), 0);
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
    TestLink link(std::make_unique<PosixPortFactory>(), nullptr);
    link.SetObserver(&obs);
    ASSERT_EQ(link.Open(SettingsFor(pty.SlavePath())), 0);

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

    std::thread stopper([&] { link.SetStopRequested(true); });
    const auto t0 = SteadyClock::now();
    std::uint8_t b = 0;
    EXPECT_EQ(link.TimedRead(&b, 1, &got, 60000), 0);
    stopper.join();
    EXPECT_EQ(got, 0u);
    EXPECT_LT(SecondsSince(t0), 30.0);
    link.SetStopRequested(false);
    link.Close();
}

}  // namespace
}  // namespace quorlan::test
