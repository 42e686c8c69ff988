// The bridge between the link's worker thread and the window, without a window: progress steps
// thinned out to what a person can see, the count shown last always the last one reported, and
// every other call carried, none dropped, in the order it was made.
#include <QTest>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "LinkBridge.h"
#include "ProgressPacer.h"

using namespace quorlan;
using namespace quorlan::ui;

namespace {

// Stands in for the window: records each call it takes, on the thread it takes it on.
class RecordingWindow final : public LinkObserver {
public:
    void OnLog(const char* text, Colour) override { Add("log " + std::string(text)); }
    void OnProgressBegin(const char*, const char*, std::uint32_t total, std::uint32_t,
                         Colour) override {
        Add("begin " + std::to_string(total));
    }
    void OnProgressStep(std::uint32_t done, std::uint32_t) override {
        Add("step " + std::to_string(done));
    }
    void OnProgressEnd(const char*, Colour) override { Add("end"); }
    void OnConnected() override { Add("connected"); }
    void OnBusy() override { Add("busy"); }
    void OnWorkerEnded() override { Add("ended"); }
    void OnShowWarning(int id) override { Add("warning " + std::to_string(id)); }
    void OnLineSpeed(std::uint32_t speed) override { Add("speed " + std::to_string(speed)); }

    std::vector<std::string> calls;
    bool offThread = false;  // a call arrived on another thread than the window's

private:
    void Add(std::string call) {
        offThread = offThread || QThread::currentThread() != qApp->thread();
        calls.push_back(std::move(call));
    }
};

bool IsStep(const std::string& call) {
    return call.rfind("step ", 0) == 0;
}

}  // namespace

class LinkBridgeTests : public QObject {
    Q_OBJECT
private slots:
    // One step in each 50 ms is shown, the first of a progress at once; the newest step kept
    // back waits for the next call of another kind, and a new progress drops nothing shown.
    void pacer() {
        ProgressPacer p;
        auto offer = [&p](std::uint32_t done, std::uint32_t at) {
            return p.Offer({done, 128}, at);
        };
        QVERIFY(offer(1, 1000));
        QVERIFY(!offer(2, 1010));
        QVERIFY(!offer(3, 1049));
        auto kept = p.TakeKept();
        QVERIFY(kept.has_value());
        QCOMPARE(kept->done, 3u);
        QCOMPARE(kept->unit, 128u);
        QVERIFY(!p.TakeKept().has_value());  // taken once
        QVERIFY(offer(4, 1050));
        QVERIFY(!p.TakeKept().has_value());  // a step shown leaves nothing kept
        QVERIFY(!offer(5, 1060));
        p.Begin();
        QVERIFY(!p.TakeKept().has_value());
        QVERIFY(offer(6, 1061));  // a new progress shows its first step at once
        // The tick wraps around: 0xFFFFFFF0 and 0x10 are 32 ms apart.
        ProgressPacer w;
        QVERIFY(w.Offer({1, 1}, 0xFFFFFFF0u));
        QVERIFY(!w.Offer({2, 1}, 0x10u));
        QVERIFY(w.Offer({3, 1}, 0x22u));
    }

    // A worker reports a transfer of 20,000 steps as fast as it can, with log lines between
    // them and the end right after the last step. The window takes every log line and the
    // progress's begin and end, in order; of the steps only a few, rising, and before each log
    // line and before the end the step reported last before it, never one after the end.
    void bridgeThinsStepsAndKeepsOrder() {
        constexpr std::uint32_t kSteps = 20000;
        constexpr std::uint32_t kLogEvery = 5000;
        RecordingWindow window;
        LinkBridge bridge(window);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            bridge.OnBusy();
            bridge.OnProgressBegin("Receive started", "Receiving...", kSteps * 128, 128,
                                   COLOUR_BLACK);
            for (std::uint32_t i = 1; i <= kSteps; ++i) {
                bridge.OnProgressStep(i * 128, 128);
                if (i % kLogEvery == 0 && i < kSteps)
                    bridge.OnLog(("line " + std::to_string(i)).c_str(), COLOUR_BLACK);
            }
            bridge.OnProgressEnd("Receive finished!", COLOUR_BLACK);
            bridge.OnConnected();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
        worker.join();
        QVERIFY(!window.offThread);

        std::vector<std::string> others;
        std::uint32_t shown = 0, last = 0;
        bool ended = false;
        for (std::size_t i = 0; i < window.calls.size(); ++i) {
            const std::string& call = window.calls[i];
            if (IsStep(call)) {
                const auto value = static_cast<std::uint32_t>(std::stoul(call.substr(5)));
                QVERIFY2(value > last, call.c_str());
                QVERIFY2(!ended, call.c_str());  // no step after its progress has ended
                last = value;
                ++shown;
                continue;
            }
            others.push_back(call);
            // The step shown last before a log line or the end is the one reported last.
            if (call.rfind("log line ", 0) == 0) {
                QCOMPARE(last, static_cast<std::uint32_t>(std::stoul(call.substr(9))) * 128);
            }
            if (call == "end") {
                QCOMPARE(last, kSteps * 128);
                ended = true;
            }
        }
        const std::vector<std::string> expected = {
            "busy",           "begin 2560000", "log line 5000", "log line 10000",
            "log line 15000", "end",           "connected"};
        QCOMPARE(others, expected);
        // A step shown every 50 ms at most (and one before each log line and the end): far fewer
        // than were reported, unless the run took minutes.
        QVERIFY2(shown < kSteps / 10, qPrintable(QString::number(shown)));
    }

    // A step down within a transfer: the speed reaches the window on its thread, after the step
    // reported last before it (kept back by the pacer) and before the steps that follow.
    void bridgeCarriesTheLineSpeedInOrder() {
        RecordingWindow window;
        LinkBridge bridge(window);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            bridge.OnProgressBegin(nullptr, "Receiving...", 4 * 128, 128, COLOUR_BLACK);
            bridge.OnProgressStep(128, 128);
            bridge.OnProgressStep(256, 128);  // within 50 ms of the first: kept back
            bridge.OnLineSpeed(230400);
            bridge.OnProgressStep(512, 128);
            bridge.OnProgressEnd(nullptr, COLOUR_BLACK);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
        worker.join();
        QVERIFY(!window.offThread);
        const auto speed = std::find(window.calls.begin(), window.calls.end(), "speed 230400");
        QVERIFY(speed != window.calls.begin() && speed != window.calls.end());
        QCOMPARE(*std::prev(speed), std::string("step 256"));
        QCOMPARE(window.calls.back(), std::string("end"));
    }
};

QTEST_MAIN(LinkBridgeTests)
#include "LinkBridgeTests.moc"
