// The Win32 port against the phone simulator. scripts/wine.sh starts quorlan-sim (the Linux
// program) on a pseudo-terminal that Wine maps as the COM port named in QUORLAN_TEST_PORT, with
// the options each CTest run of this program gives it; the tests of a run share that simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "LinkTypes.h"
#include "Port.h"
#include "WakeEvent.h"
#include "win32/WakeEventHandle.h"
#include "win32/Win32Port.h"

namespace quorlan {
namespace {

using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point t0) {
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The port that the harness mapped to the simulator's pseudo-terminal.
std::string SimulatorPort() {
    const char* port = std::getenv("QUORLAN_TEST_PORT");
    return port != nullptr ? port : "";
}

// Opens as the link does, every step of it.
std::unique_ptr<Port> OpenPort(const std::string& name) {
    auto port = MakeWin32Port();
    EXPECT_EQ(port->Open(name), 0) << name;
    EXPECT_TRUE(port->SetQueueSizes(MIN_INPUT_QUEUE, MIN_INPUT_QUEUE));
    EXPECT_TRUE(port->DisableEvents());
    EXPECT_TRUE(port->ReadAttributes());
    EXPECT_TRUE(port->SetRawMode());
    port->AssertModemLines();  // a pseudo-terminal has no modem lines
    return port;
}

// Everything the port queued so far.
Bytes TakeQueued(Port& port) {
    std::uint32_t n = 0;
    Bytes out;
    if (!port.Pending(n) || n == 0)
        return out;
    out.resize(n);
    std::size_t got = 0;
    EXPECT_TRUE(port.Read(out.data(), n, got));
    out.resize(got);
    return out;
}

// Waits (each wait up to 20 s) until `pattern` has arrived; returns everything read, up to and
// including it. Gives up after 10 s.
Bytes ReadThrough(Port& port, const Bytes& pattern) {
    Bytes seen;
    const auto t0 = SteadyClock::now();
    while (SecondsSince(t0) < 10.0 && !port.HungUp()) {
        const Bytes more = TakeQueued(port);
        seen.insert(seen.end(), more.begin(), more.end());
        const auto at = std::search(seen.begin(), seen.end(), pattern.begin(), pattern.end());
        if (at != seen.end()) {
            seen.erase(at + static_cast<std::ptrdiff_t>(pattern.size()), seen.end());
            return seen;
        }
        port.WaitInput(1, static_cast<std::uint32_t>(pattern.size()), 20000, nullptr);
    }
    ADD_FAILURE() << "did not arrive within 10 s";
    return seen;
}

// Takes the boot ROM's offer: waits for an 0x81 and answers 0x7E.
void Handshake(Port& port) {
    const Bytes before = ReadThrough(port, {0x81});
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), 0x81);
    std::size_t written = 0;
    ASSERT_TRUE(port.Write(Bytes{0x7E}.data(), 1, written));
    EXPECT_EQ(written, 1u);
}

TEST(Win32PortOpenTest, RefusesWhatIsNoSerialPort) {
    struct Case {
        const char* name;
        int error;
    };
    // COM250 would be the machine's /dev/ttyS249 under Wine: there is none.
    const Case cases[] = {
        {"COM250", ENOENT},
        {"NUL", ENOTTY},
        {"\\\\?\\C:\\windows\\win.ini", ENOTTY},
        {"", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto port = MakeWin32Port();
        EXPECT_EQ(port->Open(c.name), c.error);
        std::uint32_t n = 0;
        EXPECT_FALSE(port->Pending(n));
        EXPECT_FALSE(port->HungUp());
    }
}

// Every write of the worker's flags leaves the event signalled until it is cleared; a compare
// that fails writes nothing and signals nothing.
TEST(Win32WakeTest, WritesOfTheFlagsSignalTheEventUntilCleared) {
    WakeEvent wake;
    ASSERT_TRUE(wake.Valid());
    const HANDLE event = WakeEventNative::Handle(&wake);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WakeEventNative::Handle(nullptr), nullptr);
    auto signalled = [&] { return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; };
    Signalled<std::int32_t> state(STATE_BOOT, wake);
    EXPECT_FALSE(signalled());

    state = STATE_IDLE;
    EXPECT_TRUE(signalled());
    EXPECT_TRUE(signalled());  // a wait does not reset it
    state.store(STATE_DUMP);
    wake.Clear();  // one clear takes every signal so far
    EXPECT_FALSE(signalled());

    std::int32_t expected = STATE_FLASH;
    EXPECT_FALSE(state.compare_exchange_strong(expected, STATE_IDLE));
    EXPECT_FALSE(signalled());
    EXPECT_TRUE(state.compare_exchange_strong(expected, STATE_IDLE));
    EXPECT_TRUE(signalled());
}

class SimPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(SimulatorPort().empty())
            << "QUORLAN_TEST_PORT names no port: run this program through scripts/wine.sh";
    }
};

// The boot ROM's offer is taken and its AT line answered; then, on the quiet line, each wait
// costs one wake-up at most and ends on its own event: the wake event, the bytes waited for, or
// the time limit.
TEST_F(SimPortTest, TalksToTheBootRomAndWaitsWithoutPolling) {
    auto port = OpenPort(SimulatorPort());
    std::uint32_t speed = 0;
    ASSERT_TRUE(port->GetSpeed(speed));
    EXPECT_EQ(speed, 38400u);
    Handshake(*port);
    // The offers already on their way when the answer went out, until the line is quiet.
    for (int i = 0; i < 20; ++i) {
        port->WaitInput(1, 1, 300, nullptr);
        const Bytes more = TakeQueued(*port);
        if (more.empty())
            break;
        for (std::uint8_t b : more)
            EXPECT_EQ(b, 0x81);
    }

    std::uint64_t before = port->WaitWakeups();
    auto t0 = SteadyClock::now();
    port->WaitInput(1, 1, 300, nullptr);
    EXPECT_GE(SecondsSince(t0), 0.29);
    EXPECT_LE(port->WaitWakeups() - before, 1u);
    EXPECT_EQ(TakeQueued(*port), Bytes{});

    WakeEvent wake;
    ASSERT_TRUE(wake.Valid());
    before = port->WaitWakeups();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wake.Signal();
    });
    t0 = SteadyClock::now();
    port->WaitIdle(&wake, 20000);
    waker.join();
    EXPECT_LT(SecondsSince(t0), 10.0);
    EXPECT_EQ(port->WaitWakeups() - before, 1u);
    // Still signalled: the next wait ends at once, until the waiter clears it.
    t0 = SteadyClock::now();
    port->WaitInput(1, 1, 20000, &wake);
    EXPECT_LT(SecondsSince(t0), 10.0);
    wake.Clear();

    const Bytes reply = Text("AT\r\r\nOK\r\n");
    std::size_t written = 0;
    ASSERT_TRUE(port->Write(Text("AT\r").data(), 3, written));
    before = port->WaitWakeups();
    t0 = SteadyClock::now();
    std::uint32_t n = 0;
    while (n < reply.size() && SecondsSince(t0) < 10.0) {
        port->WaitInput(static_cast<std::uint32_t>(reply.size()),
                        static_cast<std::uint32_t>(reply.size()), 20000, &wake);
        ASSERT_TRUE(port->Pending(n));
    }
    EXPECT_LT(SecondsSince(t0), 10.0);
    // The echo and the answer may come as two pieces, each ended by the quiet after it.
    const std::uint64_t wakeups = port->WaitWakeups() - before;
    std::printf("[ wake-ups ] %llu for the %zu bytes of the answer\n",
                static_cast<unsigned long long>(wakeups), reply.size());
    EXPECT_LE(wakeups, 3u);
    EXPECT_EQ(TakeQueued(*port), reply);
    EXPECT_FALSE(port->HungUp());
    port->Close();
}

// 460800 is set and read back; a speed that the port does not hold (Wine keeps 38400 for one it
// does not know) fails and leaves the line as it was.
TEST_F(SimPortTest, HoldsTheLoaderSpeedAndRefusesOneItDoesNotHold) {
    auto port = OpenPort(SimulatorPort());
    std::uint32_t speed = 0;
    ASSERT_TRUE(port->SetLine(460800, 8, 0, 0));
    ASSERT_TRUE(port->GetSpeed(speed));
    EXPECT_EQ(speed, 460800u);
    EXPECT_FALSE(port->SetLine(123457, 8, 0, 0));
    ASSERT_TRUE(port->GetSpeed(speed));
    EXPECT_EQ(speed, 460800u);
    ASSERT_TRUE(port->SetLine(SPEED_LOADER, 8, 0, 0));
    ASSERT_TRUE(port->GetSpeed(speed));
    EXPECT_EQ(speed, SPEED_LOADER);
    port->Close();
}

// What was written has left the port when DrainOutput returns (the link waits for that before
// it changes the line's speed).
TEST_F(SimPortTest, DrainOutputReturnsOnceWrittenBytesAreOut) {
    auto port = OpenPort(SimulatorPort());
    const Bytes nothing(256, 0x00);  // not an answer the boot ROM takes
    std::size_t written = 0;
    ASSERT_TRUE(port->Write(nothing.data(), nothing.size(), written));
    EXPECT_EQ(written, nothing.size());
    const auto t0 = SteadyClock::now();
    EXPECT_TRUE(port->DrainOutput());
    EXPECT_LT(SecondsSince(t0), 5.0);
    port->Close();
}

// Run with the simulator's hang-up fault after the handshake: the phone's side of the
// pseudo-terminal closes, as when a cable is pulled. The wait in progress ends, the port says it
// has hung up, and from then on every status call and write fails and no wait costs a wake-up.
TEST_F(SimPortTest, FarEndClosingIsAHangUp) {
    auto port = OpenPort(SimulatorPort());
    Handshake(*port);
    const auto t0 = SteadyClock::now();
    while (!port->HungUp() && SecondsSince(t0) < 10.0) {
        port->WaitInput(1, 1, 20000, nullptr);
        for (std::uint8_t b : TakeQueued(*port))
            EXPECT_EQ(b, 0x81);  // offers that were on their way
    }
    EXPECT_TRUE(port->HungUp());
    EXPECT_LT(SecondsSince(t0), 10.0);
    std::uint32_t n = 0;
    EXPECT_FALSE(port->Pending(n));
    EXPECT_EQ(n, 0u);
    std::uint8_t b = 0;
    std::size_t got = 0;
    EXPECT_FALSE(port->Read(&b, 1, got));
    std::size_t written = 0;
    EXPECT_FALSE(port->Write(Bytes{0x06}.data(), 1, written));
    EXPECT_FALSE(port->DrainOutput());
    const std::uint64_t before = port->WaitWakeups();
    const auto t1 = SteadyClock::now();
    port->WaitInput(1, 1, 20000, nullptr);
    port->WaitIdle(nullptr, 20000);
    EXPECT_LT(SecondsSince(t1), 10.0);
    EXPECT_EQ(port->WaitWakeups(), before);
    port->Close();
}

}  // namespace
}  // namespace quorlan
