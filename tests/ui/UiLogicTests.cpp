// The window's plain decisions: progress arithmetic, Options conversions, layout rules, dialog
// units, log text and the connect line's format check.
#include <QTest>

#include "UiLogic.h"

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
        QCOMPARE(PortFromIndex(-1), 0);
        QCOMPARE(PortFromIndex(2), 3);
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
