// The window's plain decisions: progress arithmetic, Options conversions, layout rules, dialog
// units, log text, the connect line's format check and the connection's life.
#include <QTest>

#include "ConnectionLife.h"
#include "ProgressPacer.h"
#include "UiLogic.h"
#include "ViewPacing.h"

using namespace quorlan::ui;

class UiLogicTests : public QObject {
    Q_OBJECT
private slots:
    void progress_data() {
        QTest::addColumn<uint>("total");
        QTest::addColumn<uint>("unit");
        QTest::addColumn<uint>("done");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("position");
        QTest::newRow("even") << 1024u << 128u << 512u << 7 << 3;
        QTest::newRow("total below unit") << 100u << 128u << 100u << 65535 << 0;
        QTest::newRow("done below unit") << 4096u << 128u << 100u << 31 << 0;
        QTest::newRow("range cut to 16 bits") << 128u * 65537u << 128u << 128u * 65537u << 0 << 0;
        QTest::newRow("done past total") << 1024u << 128u << 4096u << 7 << 7;
        QTest::newRow("unit 0 counts as 1") << 10u << 0u << 5u << 9 << 4;
    }
    void progress() {
        QFETCH(uint, total);
        QFETCH(uint, unit);
        QFETCH(uint, done);
        QFETCH(int, upper);
        QFETCH(int, position);
        QCOMPARE(ProgressUpper(total, unit), upper);
        QCOMPARE(ProgressPosition(done, unit, upper), position);
    }
    // A dump at 460800 bit/s in 1024-byte blocks reports 45 steps a second; 10 s of them go
    // through the link's pacer at the window's pace. Without a bridge up to 20 are shown a
    // second, with one 4, and the status line then keeps to its timer and log lines are
    // gathered; either way the step reported last is the last one shown.
    void viewPacing_data() {
        QTest::addColumn<bool>("accessible");
        QTest::addColumn<int>("perSecond");
        QTest::addColumn<bool>("statusWithSteps");
        QTest::addColumn<uint>("logGatherMs");
        QTest::addColumn<uint>("startMs");
        QTest::newRow("no bridge") << false << 20 << true << 0u << 1000u;
        QTest::newRow("bridge") << true << 4 << false << 100u << 1000u;
        QTest::newRow("bridge, tick wraps") << true << 4 << false << 100u << 0xFFFFF000u;
    }
    void viewPacing() {
        QFETCH(bool, accessible);
        QFETCH(int, perSecond);
        QFETCH(bool, statusWithSteps);
        QFETCH(uint, logGatherMs);
        QFETCH(uint, startMs);
        const ViewPacing pacing = PacingFor(accessible);
        QCOMPARE(pacing.statusWithSteps, statusWithSteps);
        QCOMPARE(pacing.logGatherMs, std::uint32_t{logGatherMs});
        ProgressPacer pacer;
        pacer.SetInterval(pacing.stepIntervalMs);
        pacer.Begin();
        constexpr std::uint32_t kSteps = 450;
        int shown = 0;
        std::uint32_t last = 0;
        for (std::uint32_t i = 1; i <= kSteps; ++i) {
            const std::uint32_t at = startMs + i * 1000 / 45;
            if (pacer.Offer({i * 1024, 1024}, at)) {
                ++shown;
                last = i * 1024;
            }
        }
        if (const auto kept = pacer.TakeKept()) {  // shown before the progress's end
            ++shown;
            last = kept->done;
        }
        QCOMPARE(last, kSteps * 1024);
        QVERIFY2(shown <= perSecond * 10 + 2, qPrintable(QString::number(shown)));
        QVERIFY2(shown >= perSecond * 10 / 2, qPrintable(QString::number(shown)));
    }
    // A text is set when it differs from what shows, and once more after the control was set
    // some other way.
    void shownText() {
        ShownText t;
        QVERIFY(t.Change(""));  // nothing is known to show yet
        QVERIFY(!t.Change(""));
        QVERIFY(t.Change("Data 1/1: 5 %"));
        QVERIFY(!t.Change("Data 1/1: 5 %"));
        QVERIFY(t.Change("Data 1/1: 6 %"));
        t.Forget();
        QVERIFY(t.Change("Data 1/1: 6 %"));
    }
    // Every gathered line comes out once, in order, with its colour and time; the first of a
    // gathering says so (the window then starts its timer).
    void logGather() {
        LogGather g;
        QVERIFY(g.Empty());
        QVERIFY(g.Add("Receive finished!", quorlan::COLOUR_BLACK, 100));
        QVERIFY(!g.Add("", quorlan::COLOUR_GREY, 100));
        QVERIFY(!g.Add("Error (Serial_XM:3)", quorlan::COLOUR_RED, 101));
        QVERIFY(!g.Empty());
        const std::vector<LogGather::Line> lines = g.Take();
        QCOMPARE(lines.size(), std::size_t{3});
        QCOMPARE(lines[0].text, std::string("Receive finished!"));
        QCOMPARE(lines[1].colour, quorlan::COLOUR_GREY);
        QCOMPARE(lines[2].text, std::string("Error (Serial_XM:3)"));
        QCOMPARE(lines[2].colour, quorlan::COLOUR_RED);
        QCOMPARE(lines[2].at, std::time_t{101});
        QVERIFY(g.Empty());
        QVERIFY(g.Take().empty());
        QVERIFY(g.Add("Com port closed", quorlan::COLOUR_BLACK, 102));  // a new gathering
    }
    void counterText() { QCOMPARE(ProgressCounterText(0, 1048576), std::string("0/1048576")); }
    void buttonModes() {
        QCOMPARE(ButtonModeTable(BUTTON_CONNECT).textId, 11);
        QVERIFY(ButtonModeTable(BUTTON_CONNECT).optionsEnabled);
        QCOMPARE(ButtonModeTable(BUTTON_DISCONNECT).textId, 22);
        QVERIFY(!ButtonModeTable(BUTTON_DISCONNECT).optionsEnabled);
    }
    void optionIndices_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("speedIndex");
        QTest::addColumn<int>("blockIndex");
        QTest::addColumn<int>("portIndex");
        QTest::newRow("1") << 1 << -1 << -1 << 0;
        QTest::newRow("8") << 8 << -1 << -1 << 7;
        QTest::newRow("9") << 9 << -1 << -1 << -1;
        QTest::newRow("0") << 0 << -1 << -1 << -1;
        QTest::newRow("115200") << 115200 << 0 << -1 << -1;
        QTest::newRow("460800") << 460800 << 2 << -1 << -1;
        QTest::newRow("38400") << 38400 << -1 << -1 << -1;
        QTest::newRow("4096") << 4096 << -1 << 2 << -1;
        QTest::newRow("8192") << 8192 << -1 << 3 << -1;
    }
    void optionIndices() {
        QFETCH(int, value);
        QFETCH(int, speedIndex);
        QFETCH(int, blockIndex);
        QFETCH(int, portIndex);
        QCOMPARE(SpeedIndex(value), speedIndex);
        QCOMPARE(BlockIndex(value), blockIndex);
        QCOMPARE(PortIndex(value), portIndex);
    }
    void optionValues() {
        QCOMPARE(SpeedFromIndex(1, 38400), 230400);
        QCOMPARE(SpeedFromIndex(-1, 38400), 38400);
        QCOMPARE(BlockFromIndex(3, 1000), 8192);
        QCOMPARE(BlockFromIndex(-1, 1000), 1000);
        // No COM button chosen keeps the port (a stored 9 stays 9, never becomes COM0).
        QCOMPARE(PortFromIndex(-1, 9), 9);
        QCOMPARE(PortFromIndex(8, 9), 9);
        QCOMPARE(PortFromIndex(2, 9), 3);
    }
    void layout() {
        const MainLayout a = ComputeMainLayout(0, 570, 374, 134, 162);
        QVERIFY(a.pageArea);
        QCOMPARE(a.tabs, (Rect{5, 40, 560, 374 - 134 - 52}));
        QCOMPARE(a.log, (Rect{5, 374 - 134 - 7, 560, 136}));
        QCOMPARE(a.selector, (Rect{2, 22, 162, 188 - 27}));
        QCOMPARE(a.page, (Rect{164, 22, 560 - 7 - 162, 188 - 27}));
        const MainLayout b = ComputeMainLayout(5, 570, 374, 134, 162);
        QVERIFY(!b.pageArea);
        QCOMPARE(b.tabs, (Rect{5, 40, 560, 329}));
        QCOMPARE(ComputeMainLayout(-1, 570, 374, 134, 162).pageArea, false);
    }
    void layoutAtTwiceTheScale() {
        // At 192 dots per inch the rule's distances double, so the tabs stay below the header
        // and the pages below the tab headers; the log keeps its height with whatever frame it
        // has, so laying out again (every log line does) never moves it.
        const MainLayout a = ComputeMainLayout(0, 1140, 748, 268, 324, 192, 4);
        QCOMPARE(a.tabs, (Rect{10, 80, 1120, 748 - 268 - 104}));
        QCOMPARE(a.log, (Rect{10, 748 - 268 - 4 - 10, 1120, 272}));
        QCOMPARE(a.selector, (Rect{4, 44, 324, 376 - 54}));
        QCOMPARE(a.page, (Rect{4 + 324, 44, 1120 - 14 - 324, 376 - 54}));
        QCOMPARE(a.log.h - 4, 268);
        // At 144 (150 %) the distances round as the platform's MulDiv does.
        const MainLayout b = ComputeMainLayout(1, 855, 561, 201, 243, 144, 2);
        QCOMPARE(b.tabs, (Rect{8, 60, 855 - 15, 561 - 201 - 2 - 75}));
        QCOMPARE(b.selector.y, 33);
        // A log whose frame holds more (a horizontal scroll bar): the tabs end above it all the
        // same, 5 pixels (at 96 dots per inch) from its top.
        const MainLayout c = ComputeMainLayout(0, 570, 374, 118, 162, 96, 19);
        QCOMPARE(c.tabs.y + c.tabs.h + 5, c.log.y);
        QCOMPARE(c.log.h, 118 + 19);
    }
    void dialogUnits() {
        const DialogBase base{6, 13};
        QCOMPARE(DluToPixels({4, 4, 80, 18}, base), (Rect{6, 7, 120, 29}));
        QCOMPARE(DluX(379, base), 569);
        QCOMPARE(DluY(230, base), 374);
    }
    void trim() {
        QCOMPARE(TrimLogText("  a b \r\n"), std::string("a b"));
        QCOMPARE(TrimLogText(" \t\r\n"), std::string());
        QCOMPARE(TrimLogText(""), std::string());
    }
    void timePrefix() {
        std::tm t{};
        t.tm_hour = 7;
        t.tm_min = 5;
        t.tm_sec = 9;
        QCOMPARE(TimePrefix(t), std::string("[07:05:09] "));
    }
    void connectLine_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("line");
        QTest::newRow("English") << "Using %s, speed %d, block %d bytes [%s]"
                                 << "Using COM3, speed 460800, block 4096 bytes [1.0.5.5]";
        QTest::newRow("percent sign kept") << "%s %d%% %d [%s]"
                                           << "COM3 460800% 4096 [1.0.5.5]";
        QTest::newRow("wrong placeholders shown as they stand") << "Using %n %s"
                                                                << "Using %n %s";
        QTest::newRow("too few placeholders") << "Using %s"
                                              << "Using %s";
    }
    void connectLine() {
        QFETCH(QString, format);
        QFETCH(QString, line);
        QCOMPARE(QString::fromStdString(
                     FormatConnectLine(format.toStdString(), "COM3", 460800, 4096, "1.0.5.5")),
                 line);
    }
    // Every state against every event: where it leads, what the window is to do, and whether the
    // join timer then runs.
    void connectionLife_data() {
        using S = ConnectionState;
        using E = ConnectionEvent;
        using A = ConnectionAction;
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("awaitsJoin");
        const auto row = [](const char* name, S state, E event, S next, A action, bool awaits) {
            QTest::newRow(name) << int(state) << int(event) << int(next) << int(action) << awaits;
        };
        row("unconnected, connect", S::Unconnected, E::ConnectPressed, S::Connected,
            A::StartConnection, false);
        row("unconnected, disconnect", S::Unconnected, E::DisconnectPressed, S::Unconnected,
            A::None, false);
        row("unconnected, close", S::Unconnected, E::CloseRequested, S::Unconnected, A::CloseWindow,
            false);
        row("unconnected, connect failed", S::Unconnected, E::ConnectFailed, S::Unconnected,
            A::None, false);
        row("unconnected, worker ended", S::Unconnected, E::WorkerEnded, S::Ending, A::None, true);
        row("unconnected, joined", S::Unconnected, E::WorkerJoined, S::Unconnected, A::None, false);

        row("connected, connect", S::Connected, E::ConnectPressed, S::Connected, A::None, false);
        row("connected, disconnect", S::Connected, E::DisconnectPressed, S::Connected,
            A::RequestStop, false);
        row("connected, close only disconnects", S::Connected, E::CloseRequested, S::Connected,
            A::RequestStop, false);
        row("connected, connect failed", S::Connected, E::ConnectFailed, S::Unconnected, A::None,
            false);
        row("connected, worker ended", S::Connected, E::WorkerEnded, S::Ending, A::None, true);
        row("connected, joined without ending", S::Connected, E::WorkerJoined, S::Unconnected,
            A::None, false);

        row("ending, connect waits", S::Ending, E::ConnectPressed, S::EndingThenConnect, A::None,
            true);
        row("ending, disconnect unread", S::Ending, E::DisconnectPressed, S::Ending, A::None, true);
        // A close while the worker still closes the port is no stop request: it must end the
        // window once the worker is joined.
        row("ending, close waits", S::Ending, E::CloseRequested, S::EndingThenClose, A::None, true);
        row("ending, connect failed", S::Ending, E::ConnectFailed, S::Ending, A::None, true);
        row("ending, worker ended", S::Ending, E::WorkerEnded, S::Ending, A::None, true);
        row("ending, joined", S::Ending, E::WorkerJoined, S::Unconnected, A::None, false);

        row("then close, connect", S::EndingThenClose, E::ConnectPressed, S::EndingThenClose,
            A::None, true);
        row("then close, disconnect", S::EndingThenClose, E::DisconnectPressed, S::EndingThenClose,
            A::None, true);
        row("then close, close", S::EndingThenClose, E::CloseRequested, S::EndingThenClose, A::None,
            true);
        row("then close, connect failed", S::EndingThenClose, E::ConnectFailed, S::EndingThenClose,
            A::None, true);
        row("then close, worker ended", S::EndingThenClose, E::WorkerEnded, S::EndingThenClose,
            A::None, true);
        row("then close, joined", S::EndingThenClose, E::WorkerJoined, S::Unconnected,
            A::CloseWindow, false);

        row("then connect, connect", S::EndingThenConnect, E::ConnectPressed, S::EndingThenConnect,
            A::None, true);
        row("then connect, disconnect", S::EndingThenConnect, E::DisconnectPressed,
            S::EndingThenConnect, A::None, true);
        row("then connect, close outranks", S::EndingThenConnect, E::CloseRequested,
            S::EndingThenClose, A::None, true);
        row("then connect, connect failed", S::EndingThenConnect, E::ConnectFailed,
            S::EndingThenConnect, A::None, true);
        row("then connect, worker ended", S::EndingThenConnect, E::WorkerEnded,
            S::EndingThenConnect, A::None, true);
        row("then connect, joined", S::EndingThenConnect, E::WorkerJoined, S::Connected,
            A::StartConnection, false);
    }
    void connectionLife() {
        QFETCH(int, state);
        QFETCH(int, event);
        QFETCH(int, next);
        QFETCH(int, action);
        QFETCH(bool, awaitsJoin);
        ConnectionLife life(static_cast<ConnectionState>(state));
        QCOMPARE(int(life.Handle(static_cast<ConnectionEvent>(event))), action);
        QCOMPARE(int(life.State()), next);
        QCOMPARE(life.AwaitingJoin(), awaitsJoin);
    }
    // A whole run as the window feeds it: a close that comes while the worker closes the port
    // (after OnWorkerEnded) ends the window at the join instead of being taken for a stop.
    void connectionLifeCloseWhileThePortCloses() {
        ConnectionLife life;
        QCOMPARE(life.Handle(ConnectionEvent::ConnectPressed), ConnectionAction::StartConnection);
        QCOMPARE(life.Handle(ConnectionEvent::DisconnectPressed), ConnectionAction::RequestStop);
        QCOMPARE(life.Handle(ConnectionEvent::WorkerEnded), ConnectionAction::None);
        QCOMPARE(life.Handle(ConnectionEvent::CloseRequested), ConnectionAction::None);
        QCOMPARE(life.Handle(ConnectionEvent::ConnectPressed), ConnectionAction::None);
        QVERIFY(life.AwaitingJoin());
        QCOMPARE(life.Handle(ConnectionEvent::WorkerJoined), ConnectionAction::CloseWindow);
        QCOMPARE(life.State(), ConnectionState::Unconnected);
    }
    void oneString_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("filled") << "The file is expected at %s"
                                << "The file is expected at /home/a b/%s%d/Quorlan.res";
        QTest::newRow("percent sign kept") << "100%% at %s"
                                           << "100% at /home/a b/%s%d/Quorlan.res";
        QTest::newRow("other placeholder as it stands") << "at %d"
                                                        << "at %d";
        QTest::newRow("two placeholders as they stand") << "%s %s"
                                                        << "%s %s";
        QTest::newRow("none") << "at"
                              << "at";
    }
    void oneString() {
        QFETCH(QString, format);
        QFETCH(QString, text);
        // The value is put in as it is, even where it holds a placeholder itself.
        QCOMPARE(QString::fromStdString(
                     FormatOneString(format.toStdString(), "/home/a b/%s%d/Quorlan.res")),
                 text);
    }
    void masks() {
        QCOMPARE(MaskFromBoxes(true, false, true), 5u);
        QVERIFY(RowEnabled(true, 5, 2));
        QVERIFY(!RowEnabled(true, 5, 1));
        QVERIFY(!RowEnabled(false, 7, 0));
        QCOMPARE(PortName(12), std::string("COM12"));
    }
};

QTEST_MAIN(UiLogicTests)
#include "UiLogicTests.moc"
