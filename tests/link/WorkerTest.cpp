// The worker thread: its loop, the idle and stop states, and the way it ends.
#include <thread>

#include "LinkFixture.h"

namespace quorlan::test {
namespace {

using Lines_ = std::vector<std::string>;

// Helpers that wait on the worker from the test thread; each has a wall-clock limit, so a worker
// that hangs fails the test instead of blocking it.
class WorkerTest : public LinkFixture {
protected:
    // Waits until the worker has slept `ms` more fake milliseconds, i.e. polled an empty queue.
    bool WaitPolls(std::uint32_t ms) {
        // The target is relative to the sleep total at the call, so only later sleeps count: with
        // 120 ms already slept and ms = 50, it waits for 170.
        const std::uint32_t target = clock.SleptMs() + ms;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (clock.SleptMs() < target) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool WaitEnded() {
        // Waits for the close line to be the last event, then joins, so later checks of
        // WorkerRunning and PortOpen see a thread that has fully ended.
        bool ok = obs.WaitFor([](const std::vector<Event>& ev) {
            return !ev.empty() && ev.back().kind == Event::Log &&
                   ev.back().text == "Com port closed";
        });
        link->JoinWorker();
        return ok;
    }
};

TEST_F(WorkerTest, SilentPhonePollsQuietlyUntilDisconnect) {
    ASSERT_EQ(OpenPty(), 0);
    ASSERT_EQ(link->StartWorker(), 0);
    EXPECT_TRUE(link->WorkerRunning());
    // 500 fake milliseconds of sleep mean many polls of an empty queue; the next check shows that
    // none of them wrote a line.
    ASSERT_TRUE(WaitPolls(500));
    EXPECT_EQ(Lines(), (Lines_{"black:Com port opened", "grey:Thread started"}));

    link->RequestStop();
    ASSERT_TRUE(WaitEnded());
    EXPECT_FALSE(link->WorkerRunning());
    EXPECT_FALSE(link->PortOpen());
    EXPECT_EQ(Lines(), (Lines_{"black:Com port opened", "grey:Thread started",
                               "grey:Thread exit normally", "black:Com port closed"}));
    // In order: the exit line, the progress panel hidden, the front end told, then the close.
    auto ev = obs.Events();
    // Six events against four lines: the progress end and the worker-ended notice sit between the
    // exit line and the close.
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[3].kind, Event::ProgressEnd);
    EXPECT_FALSE(ev[3].hasText);
    EXPECT_EQ(ev[3].colour, COLOUR_BLACK);
    EXPECT_EQ(ev[4].kind, Event::WorkerEnded);
    EXPECT_TRUE(pty.ReceiveAll().empty());  // the loader never ran: no exit frame
    EXPECT_EQ(obs.bootRomAnswered.load(), 0);
    EXPECT_EQ(sound.alerts.load(), 0);
}

TEST_F(WorkerTest, IdleDropsArrivingBytesWithoutALogLine) {
    OpenQuiet();
    // With the loader marked active, shutdown sends the exit frame checked at the end of this
    // test.
    link->SetLoaderActive(true);
    link->SetState(STATE_IDLE);
    ASSERT_EQ(link->StartWorker(), 0);
    // Bytes 0..255 repeated, since the cast keeps the low eight bits of i.
    Bytes noise(5000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i);
    pty.Send(noise);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The fault port counts what the worker reads; all 5000 bytes read with no log line shows that
    // idle drops them silently.
    while (faults->bytesRead.load() < noise.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(faults->bytesRead.load(), noise.size());
    link->RequestStop();
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(Lines(), (Lines_{"grey:Thread started", "grey:Thread exit normally",
                               "black:Com port closed"}));
    // With the loader running, the exit frame goes out just before the port closes.
    EXPECT_EQ(pty.ReceiveAll(), Hex("01 13"));
}

TEST_F(WorkerTest, HangUpEndsTheConnectionOnce) {
    OpenQuiet();
    link->SetState(STATE_IDLE);
    ASSERT_EQ(link->StartWorker(), 0);
    ASSERT_TRUE(WaitPolls(50));
    // Closing the master leaves the worker's slave end hung up, with no stop requested.
    pty.CloseMaster();
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(Lines(), (Lines_{"grey:Thread started", "red:Error (19) (Serial:766)",
                               "black:The line hung up: the cable or the adapter was unplugged.",
                               "grey:Thread exit normally", "black:Com port closed"}));
    // The hang-up and the exit that follows it produce only one ended notice.
    EXPECT_EQ(obs.Count(Event::WorkerEnded), 1u);
}

TEST_F(WorkerTest, DestructorStopsAndJoinsARunningWorker) {
    OpenQuiet();
    ASSERT_EQ(link->StartWorker(), 0);
    ASSERT_TRUE(WaitPolls(20));
    // Destroying the link while its worker runs must stop and join it; the exit and close lines
    // below show both happened.
    link.reset();
    EXPECT_EQ(Lines(), (Lines_{"grey:Thread started", "grey:Thread exit normally",
                               "black:Com port closed"}));
}

TEST_F(WorkerTest, StartWorkerAgainAfterReconnect) {
    ASSERT_EQ(OpenPty(), 0);
    ASSERT_EQ(link->StartWorker(), 0);
    // A second start on the same connection returns 10, and the first worker keeps running until
    // the stop below.
    EXPECT_EQ(link->StartWorker(), 10);  // one worker per connection
    link->RequestStop();
    ASSERT_TRUE(WaitEnded());
    // Clearing the log means the lines below come from the second connection alone.
    obs.Clear();
    ASSERT_EQ(OpenPty(), 0);
    ASSERT_EQ(link->StartWorker(), 0);
    link->RequestStop();
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(Lines(), (Lines_{"black:Com port opened", "grey:Thread started",
                               "grey:Thread exit normally", "black:Com port closed"}));
}

}  // namespace
}  // namespace quorlan::test
