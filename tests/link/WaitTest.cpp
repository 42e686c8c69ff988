// Waiting for input: the POSIX port wakes when the bytes it waits for are queued, a hung-up port
// does not spin, and the link keeps its time limits and stop checks whichever clock it runs on.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>

#include "LinkFixture.h"
#include "TempDir.h"
#include "posix/WakeEventFd.h"

namespace quorlan::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point t0) {
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

// A block frame: 02, number and length (16-bit LE), the payload, its CRC-16 (LE).
Bytes Frame(std::uint16_t number, const Bytes& payload) {
    const auto n = static_cast<std::uint16_t>(payload.size());
    const std::uint16_t crc = Crc16(payload.data(), payload.size());
    Bytes f(payload.size() + 7);
    f[0] = 0x02;
    f[1] = static_cast<std::uint8_t>(number);
    f[2] = static_cast<std::uint8_t>(number >> 8);
    f[3] = static_cast<std::uint8_t>(n);
    f[4] = static_cast<std::uint8_t>(n >> 8);
    std::copy(payload.begin(), payload.end(), f.begin() + 5);
    f[f.size() - 2] = static_cast<std::uint8_t>(crc);
    f[f.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
    return f;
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
    port->WaitInput(4, 4, 20000, nullptr);
    EXPECT_LT(SecondsSince(t0), 10.0);
    EXPECT_EQ(Queued(), 4u);

    std::thread far([&] {
        pty.Send(Bytes(3000, 0x55));
        pty.Send(Bytes(3000, 0xAA));
    });
    t0 = SteadyClock::now();
    while (Queued() < 6004 && SecondsSince(t0) < 10.0)
        port->WaitInput(6004, 6004, 20000, nullptr);
    far.join();
    EXPECT_LT(SecondsSince(t0), 10.0);
    EXPECT_EQ(Queued(), 6004u);
}

TEST_F(PortWaitTest, WaitForMoreThanArrivesLastsTheWholeStep) {
    pty.Send(Hex("01 02 03"));
    const auto t0 = SteadyClock::now();
    port->WaitInput(4, 4, 50, nullptr);
    EXPECT_GE(SecondsSince(t0), 0.045);
    EXPECT_EQ(Queued(), 3u);
}

// The far end has gone: the wait ends at once, every later one too, and the status then fails.
TEST_F(PortWaitTest, HungUpPortEndsTheWaitAndFails) {
    pty.CloseMaster();
    const auto t0 = SteadyClock::now();
    port->WaitInput(1, 1, 20000, nullptr);
    EXPECT_LT(SecondsSince(t0), 10.0);
    EXPECT_LE(port->WaitWakeups(), 1u);
    port->WaitInput(1, 1, 20000, nullptr);
    EXPECT_LE(port->WaitWakeups(), 1u);
    std::uint32_t n = 0;
    EXPECT_FALSE(port->Pending(n));
}

// A wait that needs one byte and would take five (a block's lead byte and the header behind it)
// ends soon after the one byte when no more follow; it never waits out its 20 s for the rest.
TEST_F(PortWaitTest, WaitForMoreEndsWhenWhatIsNeededIsHereAndTheRestIsNotComing) {
    ASSERT_TRUE(port->SetLine(115200, 8, 0, 0));
    pty.Send(Hex("14"));
    const auto t0 = SteadyClock::now();
    port->WaitInput(1, 5, 20000, nullptr);
    EXPECT_LT(SecondsSince(t0), 10.0);
    EXPECT_EQ(Queued(), 1u);
    EXPECT_LE(port->WaitWakeups(), 2u);  // the byte, and the line time of the other four
}

TEST_F(PortWaitTest, PseudoTerminalRefusesLowLatencyAndStaysUsable) {
    EXPECT_FALSE(port->RequestLowLatency());
    pty.Send(Hex("7E"));
    port->WaitInput(1, 1, 20000, nullptr);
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
    ASSERT_GE(WakeEventNative::Fd(&wake), 0);

    auto t0 = SteadyClock::now();
    port->WaitIdle(&wake, 50);
    EXPECT_GE(SecondsSince(t0), 0.045);
    t0 = SteadyClock::now();
    port->WaitIdle(nullptr, 50);
    EXPECT_GE(SecondsSince(t0), 0.045);

    std::thread waker([&] { wake.Signal(); });
    t0 = SteadyClock::now();
    port->WaitIdle(&wake, 20000);
    waker.join();
    EXPECT_LT(SecondsSince(t0), 10.0);
    wake.Clear();

    pty.Send(Hex("41"));
    EXPECT_EQ(Queued(), 1u);
    t0 = SteadyClock::now();
    port->WaitIdle(&wake, 20000);
    EXPECT_LT(SecondsSince(t0), 10.0);
    std::uint8_t b = 0;
    std::size_t got = 0;
    EXPECT_TRUE(port->Read(&b, 1, got));

    std::thread far([&] { pty.Send(Hex("42")); });
    t0 = SteadyClock::now();
    port->WaitIdle(&wake, 20000);
    far.join();
    EXPECT_LT(SecondsSince(t0), 10.0);
    EXPECT_EQ(Queued(), 1u);
    EXPECT_TRUE(port->Read(&b, 1, got));
    EXPECT_EQ(b, 0x42);

    std::thread hangUp([&] { pty.CloseMaster(); });
    t0 = SteadyClock::now();
    port->WaitIdle(&wake, 20000);
    hangUp.join();
    EXPECT_LT(SecondsSince(t0), 10.0);
    std::uint32_t n = 0;
    EXPECT_FALSE(port->Pending(n));
}

// Every write of the worker's flags leaves the wake-up readable until it is cleared; a compare
// that fails writes nothing and wakes nobody.
TEST(WakeTest, WritesOfTheFlagsSignalTheWakeUp) {
    WakeEvent wake;
    ASSERT_GE(WakeEventNative::Fd(&wake), 0);
    auto readable = [&] {
        pollfd p{WakeEventNative::Fd(&wake), POLLIN, 0};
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
    void WaitInput(Port&, std::uint32_t needed, std::uint32_t, std::uint32_t ms,
                   const WakeEvent* wake) override {
        if (steps++ == 0) {
            firstAskedMs = ms;
            firstWakeFd = WakeEventNative::Fd(wake);
        }
        lastNeeded = needed;
        now += 1;
    }
    std::uint32_t now = 0;
    int steps = 0;
    std::uint32_t lastNeeded = 0;
    std::uint32_t firstAskedMs = 0;
    int firstWakeFd = -2;
};

// The time limit counts in the clock's own milliseconds, one per step of a clock that steps, as
// before. Each wait asks for the whole time left and hands over the wake-up descriptor, so the
// real clock blocks until then instead of stepping.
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
    EXPECT_EQ(clock.firstAskedMs, 301u);
    EXPECT_GE(clock.firstWakeFd, 0);
}

// Runs `first` as the link begins its first wait for input, then waits as `inner` does.
class HookClock final : public LinkClock {
public:
    HookClock(LinkClock& inner, std::function<void()> first)
        : inner_(inner), first_(std::move(first)) {}
    std::uint32_t TickMs() override { return inner_.TickMs(); }
    void SleepMs(std::uint32_t ms) override { inner_.SleepMs(ms); }
    void WaitInput(Port& port, std::uint32_t needed, std::uint32_t wanted, std::uint32_t ms,
                   const WakeEvent* wake) override {
        if (first_)
            std::exchange(first_, nullptr)();
        inner_.WaitInput(port, needed, wanted, ms, wake);
    }
    void WaitIdle(Port& port, const WakeEvent* wake, std::uint32_t ms) override {
        inner_.WaitIdle(port, wake, ms);
    }

private:
    LinkClock& inner_;
    std::function<void()> first_;
};

// How a wait for a block frame ends, the event coming while the link waits: on the fake clock,
// which steps, and on the real one, which blocks in poll and wakes for the event alone, however
// far away the time limit is (a minute, but for the case that runs into it).
TEST(LinkWaitTest, AWaitEndsOnItsBytesItsDeadlineAStopOrAHangUp) {
    const Bytes frame = Pattern(1031, 3);
    struct Case {
        const char* name;
        std::uint32_t limitMs;
        std::function<void(Pty&, TestLink&)> event;
        LinkError result;
        std::uint32_t got;
        bool hangUpLine;
        std::uint64_t wakeups;  // at most, on the real clock
    };
    const std::vector<Case> cases = {
        {"bytes", 60000, [&](Pty& pty, TestLink&) { pty.Send(frame); }, ERR_NONE, 1031, false, 1},
        // All but the last byte: the wake-up for them, then the deadline.
        {"deadline", 100,
         [&](Pty& pty, TestLink&) { pty.Send(Bytes(frame.begin(), frame.end() - 1)); }, ERR_TIMEOUT,
         0, false, 2},
        {"stop", 60000, [](Pty&, TestLink& link) { link.SetStopRequested(true); }, ERR_NONE, 0,
         false, 1},
        // Part of the frame and the hang-up may come as one wake-up or two.
        {"hang-up", 60000,
         [&](Pty& pty, TestLink&) {
             pty.Send(Bytes(frame.begin(), frame.begin() + 500));
             pty.CloseMaster();
         },
         ERR_LINE_STATUS, 0, true, 2},
    };
    for (const bool real : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(real ? "real clock, " : "fake clock, ") + c.name);
            Pty pty;
            RecordingObserver obs;
            FakeClock fake;
            auto ports = std::make_shared<FaultConfig>();
            TestLink* waiting = nullptr;
            HookClock clock(real ? RealLinkClock() : static_cast<LinkClock&>(fake),
                            [&] { c.event(pty, *waiting); });
            TestLink link(std::make_unique<FaultPortFactory>(ports), &clock);
            waiting = &link;
            link.SetObserver(&obs);
            ASSERT_EQ(link.Open(SettingsFor(pty.SlavePath())), 0);
            obs.Clear();
            Bytes in(frame.size());
            std::uint32_t got = 9;
            EXPECT_EQ(link.TimedRead(in.data(), 1031, &got, c.limitMs), c.result);
            EXPECT_EQ(got, c.got);
            if (c.got == frame.size()) {
                EXPECT_EQ(in, frame);
            }
            const auto lines = obs.Lines();
            if (c.hangUpLine) {
                // The report, and the hint that says what a hang-up means.
                ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
                EXPECT_EQ(lines[0], "red:Error (19) (Serial:766)");
            } else {
                EXPECT_TRUE(lines.empty());
            }
            if (real)
                EXPECT_LE(ports->wakeups.load(), c.wakeups);
            else
                EXPECT_EQ(ports->inputWaits.load(), 0);  // the fake clock steps on its own
            link.SetStopRequested(false);
            link.Close();
        }
    }
}

// A write of the worker state that concerns no data wait (the user's stop during a flash, which
// goes on to the end of its region) wakes the wait once; it then waits on, to its deadline here.
TEST(LinkWaitTest, AStateWriteWakesADataWaitOnceAndItWaitsOn) {
    Pty pty;
    RecordingObserver obs;
    auto ports = std::make_shared<FaultConfig>();
    TestLink link(std::make_unique<FaultPortFactory>(ports), nullptr);
    link.SetObserver(&obs);
    ASSERT_EQ(link.Open(SettingsFor(pty.SlavePath())), 0);
    std::thread user([&] {
        const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
        while (ports->inputWaits.load() == 0 && SteadyClock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        link.RequestStop();
    });
    std::uint8_t b = 0;
    std::uint32_t got = 9;
    EXPECT_EQ(link.TimedRead(&b, 1, &got, 300), ERR_TIMEOUT);
    user.join();
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(link.State(), STATE_STOP);
    // The write (unless it came after the deadline) and the deadline; a wait that did not clear
    // the wake-up would have spun through the rest of the 300 ms.
    EXPECT_LE(ports->inputWaits.load(), 2);
    EXPECT_LE(ports->wakeups.load(), 2u);
    link.Close();
}

// What a block costs the receiver in wake-ups on the real clock, for 1024-byte blocks at
// 115200 bit/s: a frame that arrives in one piece wakes it once (or not at all, when it is
// queued before the wait begins); one whose bytes trickle in at the line's pace (89 ms a frame,
// which a wait in 1 ms steps woke for about 90 times) a few times: the lead byte, the line time
// of the header behind it, the line time of the rest of the frame, and a byte or two that came
// late. Each file holds what was sent.
TEST(LinkWaitTest, ABlockCostsTheReceiverAFewWakeUps) {
    constexpr std::uint32_t kBlock = 1024;
    constexpr int kBlocks = 6;
    const Bytes data = Pattern(kBlock * kBlocks, 5);
    const test::TempDir dir;
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "byte by byte at the line's pace" : "each frame in one piece");
        Pty pty;
        RecordingObserver obs;
        auto ports = std::make_shared<FaultConfig>();
        TestLink link(std::make_unique<FaultPortFactory>(ports), nullptr);
        link.SetObserver(&obs);
        ASSERT_EQ(link.Open(SettingsFor(pty.SlavePath(), kBlock)), 0);
        ASSERT_EQ(link.SetSpeed(115200, 8, 0, 0), 0);
        std::thread phone([&] {
            const auto byteTime = std::chrono::nanoseconds(10'000'000'000 / 115200);
            for (int n = 0; n < kBlocks; ++n) {
                if (pty.Receive(1) != Hex("06"))  // the ACK that asks for this block
                    return;
                const auto begin = data.begin() + static_cast<std::ptrdiff_t>(n * kBlock);
                const Bytes frame =
                    Frame(static_cast<std::uint16_t>(n + 1), Bytes(begin, begin + kBlock));
                if (!paced) {
                    pty.Send(frame);
                    continue;
                }
                // Each byte when the line would have brought it, as a UART hands them over.
                const auto t0 = SteadyClock::now();
                for (std::size_t sent = 0; sent < frame.size();) {
                    const auto due =
                        static_cast<std::size_t>((SteadyClock::now() - t0) / byteTime) + 1;
                    const std::size_t upTo = std::min(frame.size(), due);
                    if (upTo > sent) {
                        pty.Send(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(sent),
                                       frame.begin() + static_cast<std::ptrdiff_t>(upTo)));
                        sent = upTo;
                    }
                    std::this_thread::sleep_until(t0 + byteTime * static_cast<int>(sent));
                }
            }
            pty.Receive(1);  // the ACK of the last block
        });
        const std::string file = dir.Path().string() + (paced ? "/paced.bin" : "/whole.bin");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(link.Blocks().ReceiveToFile(fd, kBlock * kBlocks).code, 0);
        ::close(fd);
        phone.join();
        EXPECT_EQ(ReadFile(file), data);
        const std::uint64_t wakeups = ports->wakeups.load();
        std::printf("[ wake-ups ] %s: %llu for %d blocks\n", paced ? "paced" : "whole",
                    static_cast<unsigned long long>(wakeups), kBlocks);
        EXPECT_LE(wakeups, static_cast<std::uint64_t>(paced ? 8 * kBlocks : kBlocks));
        link.Close();
    }
}

// A phone that answers each ACK after the same short delay with a frame at the line's pace
// (115200 bit/s, 1024-byte blocks): once the receiver has seen the line and the delay, it sleeps
// from its ACK through the frame's line time and the delay and finds most frames whole at its
// first wake-up. Waking for the lead byte and then for the rest costs two or more a block.
TEST(LinkWaitTest, AStreamOfAnswersCostsAboutOneWakeUpABlock) {
    constexpr std::uint32_t kBlock = 1024;
    constexpr int kBlocks = 32;
    constexpr std::uint32_t kSpeed = 115200;
    const Bytes data = Pattern(kBlock * kBlocks, 11);
    const test::TempDir dir;
    Pty pty;
    RecordingObserver obs;
    auto ports = std::make_shared<FaultConfig>();
    TestLink link(std::make_unique<FaultPortFactory>(ports), nullptr);
    link.SetObserver(&obs);
    ASSERT_EQ(link.Open(SettingsFor(pty.SlavePath(), kBlock)), 0);
    ASSERT_EQ(link.SetSpeed(kSpeed, 8, 0, 0), 0);
    std::thread phone([&] {
        const auto byteTime = std::chrono::nanoseconds(10'000'000'000 / kSpeed);
        for (int n = 0; n < kBlocks; ++n) {
            if (pty.Receive(1) != Hex("06"))
                return;
            const auto begin = data.begin() + static_cast<std::ptrdiff_t>(n * kBlock);
            const Bytes frame =
                Frame(static_cast<std::uint16_t>(n + 1), Bytes(begin, begin + kBlock));
            const auto t0 = SteadyClock::now() + std::chrono::microseconds(200);
            for (std::size_t sent = 0; sent < frame.size();) {
                std::this_thread::sleep_until(t0 + byteTime * static_cast<int>(sent + 1));
                const auto due = static_cast<std::size_t>((SteadyClock::now() - t0) / byteTime);
                const std::size_t upTo = std::min(frame.size(), std::max(due, sent + 1));
                pty.Send(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(sent),
                               frame.begin() + static_cast<std::ptrdiff_t>(upTo)));
                sent = upTo;
            }
        }
        pty.Receive(1);
    });
    const std::string file = dir.Path().string() + "/stream.bin";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(link.Blocks().ReceiveToFile(fd, kBlock * kBlocks).code, 0);
    ::close(fd);
    phone.join();
    EXPECT_EQ(ReadFile(file), data);
    const std::uint64_t wakeups = ports->wakeups.load();
    std::printf("[ wake-ups ] %llu for %d blocks\n", static_cast<unsigned long long>(wakeups),
                kBlocks);
    EXPECT_LE(wakeups, static_cast<std::uint64_t>(kBlocks * 7 / 4));
    link.Close();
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
