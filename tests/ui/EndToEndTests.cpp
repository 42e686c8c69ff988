// The real window against the phone simulator over a pseudo-terminal: connect, boot, the
// serial-mode notice, disconnect; a close while connected; a language switch while connected;
// hidden warnings; a port that does not open; a full dump and flash through the window's own
// controls, compared byte for byte with the simulator's flash; a line that hangs up mid-dump,
// reported once; and a cable chosen in Options, dumped through and unplugged.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <memory>
#include <random>

#include "Controls.h"
#include "FilePage.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "PhoneFixture.h"
#include "RegionSelector.h"
#include "Simulator.h"
#include "TabControl.h"
#include "UiTestSupport.h"
#include "app/Profile.h"
#include "app/Settings.h"
#include "app/Texts.h"
#include "devices/SerialDevices.h"
#include "link/LinkTypes.h"

using namespace quorlan;
using namespace quorlan::ui;
using namespace quorlan::uitest;

namespace {

QAction* MenuAction(MainWindow& w, int command) {
    return w.MenuBar()->findChild<QAction*>(QStringLiteral("Menu%1").arg(command));
}

}  // namespace

class EndToEndTests : public QObject {
    Q_OBJECT
private slots:
    void connectBootDisconnect();
    void closeWhileConnected();
    void closeWhileThePortCloses();
    void languageSwitchWhileConnected();
    void hiddenWarningsAreSkipped();
    void portThatDoesNotOpen();
    void fullDumpAndFlash();
    void hangUpMidDump();
    void cableChosenInOptions();
    void fastestStepsDownOnLineErrors();
};

void EndToEndTests::connectBootDisconnect() {
    Phone p;
    MainWindow& w = p.Open();
    w.OnLog("a line of an earlier run", COLOUR_GREY);
    STEP(ConnectAndBoot(p));
    QCOMPARE(p.answers.Seen(), (QStringList{"WarningDialog", "WarningDialog"}));
    QCOMPARE(p.answers.Unexpected(), QStringList{});
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Disconnect"));
    QVERIFY(!MenuAction(w, MENU_OPTIONS)->isEnabled());
    QVERIFY(w.Flasher()->findChild<QPushButton*>("StartButton")->isEnabled());
    QVERIFY(w.Selector()->findChild<QCheckBox*>("SystemBox")->isEnabled());
    QTRY_COMPARE(p.sound->Played(), std::vector<std::string>{"complete"});

    STEP(Disconnect(p));
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Switch to SERIAL"));
    QVERIFY(MenuAction(w, MENU_OPTIONS)->isEnabled());
    QVERIFY(!w.Flasher()->findChild<QPushButton*>("StartButton")->isEnabled());
    QVERIFY(!w.Selector()->findChild<QCheckBox*>("SystemBox")->isEnabled());
    QVERIFY(!w.Link().PortOpen());
    // The loader was told to exit before the port closed.
    QVERIFY(p.sim->WaitForKind(sim::EventKind::Exit, std::chrono::milliseconds(kBootMs)));

    const std::vector<LogLine> log = ReadLog(w.LogView());
    QStringList texts;
    for (const LogLine& l : log) {
        texts << l.text;
    }
    // The log was cleared by the connect; the whole run, in order.
    const QStringList expected = {
        "Using COM1, speed 115200, block 1024 bytes [1.0.5.5]",
        QString::fromStdString("Device: " + p.sim->DevicePath()),
        "Com port opened",
        "Thread started",
        "Port speed 115200",
        "Phone switched to serial mode!",
        "Thread exit normally",
        "Com port closed",
    };
    QCOMPARE(texts, expected);
    const QList<QColor> colours = {
        QColor(0, 0, 0),       QColor(0, 0, 0),     QColor(0, 0, 0),       QColor(127, 127, 127),
        QColor(127, 127, 127), QColor(50, 200, 50), QColor(127, 127, 127), QColor(0, 0, 0)};
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(log[static_cast<std::size_t>(i)].colour, colours[i]);
    }
}

void EndToEndTests::closeWhileConnected() {
    Phone p;
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    const QString settingsBefore = p.dir.SettingsText();
    // First close: only a disconnect.
    QVERIFY(w.close() == false);
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains("Com port closed"), kBootMs);
    QVERIFY(!w.Ended());
    QVERIFY(w.isVisible());
    QCOMPARE(p.dir.SettingsText(), settingsBefore);
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Switch to SERIAL"));
    // Second close: saves and ends (at once, or as soon as the worker thread has ended).
    w.close();
    QTRY_VERIFY_WITH_TIMEOUT(w.Ended(), kBootMs);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.Link().WorkerRunning());
    QVERIFY(p.dir.SettingsText().contains("[Dumper]"));
    QVERIFY(p.dir.SettingsText().contains("State=1"));
}

// A close that comes after the window shows the disconnect but while the worker still holds the
// port open (here: while its "Com port closed" line is being shown) ends the window as soon as
// the worker has ended; it used to be taken for a disconnect request and lost.
void EndToEndTests::closeWhileThePortCloses() {
    Phone p;
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    bool closedDuring = false;
    bool portOpenThen = false;
    QObject::connect(w.LogView(), &QTextEdit::textChanged, &w, [&] {
        if (!closedDuring && p.Log().contains("Com port closed")) {
            closedDuring = true;
            portOpenThen = w.Link().PortOpen();
            w.close();
        }
    });
    ConnectButton(w)->click();  // disconnect
    QTRY_VERIFY_WITH_TIMEOUT(closedDuring, kBootMs);
    QVERIFY(portOpenThen);
    QTRY_VERIFY_WITH_TIMEOUT(w.Ended(), kBootMs);
    QVERIFY(!w.Link().WorkerRunning());
    QVERIFY(!w.Link().PortOpen());
}

void EndToEndTests::languageSwitchWhileConnected() {
    Phone p;
    p.Set("Settings", "LastTab", "1");
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    MenuAction(w, MENU_LANGUAGE_RUSSIAN)->trigger();
    QVERIFY(CurrentTextModule() != &EnglishTextModule());
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Отключиться"));
    QCOMPARE(w.windowTitle(), Text(TEXT_TITLE));
    QCOMPARE(w.Tabs()->Bar()->tabText(1), Text(TEXT_DUMPER));
    QVERIFY(w.Tabs()->Bar()->tabText(1) != QStringLiteral("Dumper"));
    QCOMPARE(w.Tabs()->CurrentIndex(), 1);
    QVERIFY(w.Dumper()->isVisible());
    QVERIFY(MenuAction(w, MENU_LANGUAGE_RUSSIAN)->isChecked());
    QCOMPARE(w.MenuBar()->actions().first()->text(), QStringLiteral("Файл"));
    // "Options..." cannot be chosen while the port is open, in the new menu as well.
    QVERIFY(!MenuAction(w, MENU_OPTIONS)->isEnabled());
    w.OnOptions();
    QCOMPARE(p.answers.Unexpected(), QStringList{});
    // The worker's lines now come in Russian.
    STEP(Disconnect(p));
    QCOMPARE(ConnectButton(w)->text(), Text(TEXT_SWITCH_TO_SERIAL));
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Подключиться"));
    QVERIFY(!p.Log().contains("Com port closed"));
    UseEnglish();
}

void EndToEndTests::hiddenWarningsAreSkipped() {
    Phone p;
    p.Set("Warning", "Hide4", "1");
    p.Set("Warning", "Hide6", "1");
    MainWindow& w = p.Open();
    ConnectButton(w)->click();
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains("Phone switched to serial mode!"), kBootMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.Link().State() == STATE_IDLE, kBootMs);
    STEP(Disconnect(p));
    QCOMPARE(p.answers.Seen(), QStringList{});
}

void EndToEndTests::portThatDoesNotOpen() {
    Phone p;
    p.Set("Ports", "COM2", p.dir.File("no-such-device").toStdString());
    p.Set("Settings", "ComPort", "2");
    MainWindow& w = p.Open();
    ConnectButton(w)->click();
    const std::vector<LogLine> log = ReadLog(w.LogView());
    QCOMPARE(log.size(), std::size_t{4});
    QCOMPARE(log.front().text,
             QStringLiteral("Using COM2, speed 115200, block 1024 bytes [1.0.5.5]"));
    QCOMPARE(log[1].text, QStringLiteral("Device: ") + p.dir.File("no-such-device"));
    QCOMPARE(log[2].text, QStringLiteral("Can't open port (11) (Serial:146)"));
    QCOMPARE(log[2].colour, QColor(255, 0, 0));
    // Below the red line, in the normal colour: which device, and why it did not open.
    QVERIFY2(log[3].text.startsWith(p.dir.File("no-such-device") +
                                    QStringLiteral(": no such device (No such file or directory)")),
             qPrintable(log[3].text));
    QCOMPARE(log[3].colour, QColor(0, 0, 0));
    QCOMPARE(p.answers.Seen(), QStringList{});
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Switch to SERIAL"));
    QVERIFY(!w.Link().WorkerRunning());
    QVERIFY(!w.Link().PortOpen());
    QVERIFY(!p.sound->Played().empty());
    QCOMPARE(p.sound->Played().front(), std::string("dialog-error"));
}

void EndToEndTests::fullDumpAndFlash() {
    Phone p;
    const QStringList dumps = {p.dir.File("system.bin"), p.dir.File("image.bin"),
                               p.dir.File("data.bin")};
    const QStringList images = {p.dir.File("new-system.bin"), p.dir.File("new-image.bin"),
                                p.dir.File("new-data.bin")};
    // Images that cross sector boundaries (8 KiB and 64 KiB sectors) and end mid-block.
    const int sizes[3] = {200001, 150000, 70001};
    std::mt19937 random(5);
    for (int i = 0; i < 3; ++i) {
        QByteArray data(sizes[i], '\0');
        for (char& c : data) {
            c = static_cast<char>(random() & 0xFF);
        }
        QFile f(images[i]);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    p.Set("Settings", "BlockSize", "8192");
    p.Set("Settings", "ComSpeed", "460800");
    p.Set("Settings", "State", "1");
    for (int i = 0; i < 3; ++i) {
        const std::string key = "FileName" + std::to_string(i + 1);
        p.Set("Dumper", key, dumps[i].toStdString());
        p.Set("Flasher", key, images[i].toStdString());
    }
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));

    // All three regions, chosen with the boxes.
    w.Selector()->findChild<QCheckBox*>("ImageBox")->click();
    w.Selector()->findChild<QCheckBox*>("DataBox")->click();
    QCOMPARE(w.RegionMask(), 7u);

    w.Tabs()->SetCurrentIndex(1);
    auto* dump = w.Dumper()->findChild<QPushButton*>("StartButton");
    dump->click();
    QTRY_COMPARE_WITH_TIMEOUT(Count(p.Log(), "Receive finished!"), 3, kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(dump->isEnabled(), kJobMs);
    // The window shows only some of a fast transfer's steps, but always the last.
    auto* counter = w.Client()->findChild<QLabel*>(QStringLiteral("ProgressCounter"));
    QVERIFY(counter != nullptr);
    const std::uint32_t lastDump = RegionTable[2].dumpSize;
    QCOMPARE(counter->text(), QStringLiteral("%1/%1").arg(lastDump));
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[static_cast<std::size_t>(i)];
        const QByteArray file = ReadFile(dumps[i]);
        QCOMPARE(file.size(), qsizetype(r.dumpSize));
        QVERIFY2(file == Bytes(p.sim->ReadFlash(r.address, r.dumpSize)),
                 qPrintable(QStringLiteral("region %1 differs").arg(i)));
    }

    w.Tabs()->SetCurrentIndex(0);
    auto* flash = w.Flasher()->findChild<QPushButton*>("StartButton");
    flash->click();
    QTRY_COMPARE_WITH_TIMEOUT(Count(p.Log(), "Flash finished!"), 3, kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(flash->isEnabled(), kJobMs);
    QCOMPARE(counter->text(), QStringLiteral("%1/%1").arg(sizes[2]));
    for (int i = 0; i < 3; ++i) {
        const Region& r = RegionTable[static_cast<std::size_t>(i)];
        const QByteArray image = ReadFile(images[i]);
        QVERIFY2(image == Bytes(p.sim->ReadFlash(r.address, static_cast<std::uint32_t>(sizes[i]))),
                 qPrintable(QStringLiteral("region %1 not flashed as the file").arg(i)));
    }
    QVERIFY(p.sim->Violations().empty());
    for (const QString& line : p.Log()) {
        QVERIFY2(!line.contains("(Serial"), qPrintable(line));  // no error report
    }
    STEP(Disconnect(p));
}

// The adapter is pulled out mid-dump: the window reports the failure, returns to its unconnected
// state, leaves the earlier dump file as it was, and connects again once a phone is back.
void EndToEndTests::hangUpMidDump() {
    sim::SimFaults faults;
    faults.countFrom = sim::OP_READ;
    faults.hangUpAfter = 100000;
    Phone p(faults);
    const QString dumpFile = p.dir.File("data.bin");
    const QByteArray earlier(5000, 'E');
    {
        QFile f(dumpFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    p.Set("Settings", "State", "4");
    p.Set("Settings", "BlockSize", "8192");  // fewer progress steps: the dump after it is quicker
    p.Set("Dumper", "FileName3", dumpFile.toStdString());
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    QCOMPARE(w.RegionMask(), 4u);

    w.Tabs()->SetCurrentIndex(1);
    auto* dump = w.Dumper()->findChild<QPushButton*>("StartButton");
    // The earlier file is replaced only after a Yes.
    const auto yes = [](QWidget* d) {
        static_cast<QMessageBox*>(d)->button(QMessageBox::Yes)->click();
    };
    p.answers.Then(yes);
    dump->click();
    // Waited for in the event loop: the worker's observer calls need the window's thread.
    QTRY_VERIFY_WITH_TIMEOUT(
        p.sim->WaitForKind(sim::EventKind::HangUp, std::chrono::milliseconds(0)).has_value(),
        kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains("Com port closed"), kBootMs);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Link().WorkerRunning(), kBootMs);

    // The hang-up is reported once: one red line and one alert, then the hint in the normal
    // colour; nothing that follows from it is reported again.
    const std::vector<LogLine> log = ReadLog(w.LogView());
    std::vector<std::size_t> red;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].colour == QColor(255, 0, 0)) {
            red.push_back(i);
        }
    }
    QVERIFY2(red.size() == 1, qPrintable(p.Log().join('\n')));
    QVERIFY(red.front() + 1 < log.size());
    QCOMPARE(log[red.front() + 1].text,
             QStringLiteral("The line hung up: the cable or the adapter was unplugged."));
    QCOMPARE(log[red.front() + 1].colour, QColor(0, 0, 0));
    const std::vector<std::string> played = p.sound->Played();
    QCOMPARE(std::count(played.begin(), played.end(), std::string("dialog-error")), 1);
    // Unconnected again.
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Switch to SERIAL"));
    QVERIFY(MenuAction(w, MENU_OPTIONS)->isEnabled());
    QVERIFY(!w.Flasher()->findChild<QPushButton*>("StartButton")->isEnabled());
    QVERIFY(!dump->isEnabled());
    QVERIFY(!w.Selector()->findChild<QCheckBox*>("DataBox")->isEnabled());
    QVERIFY(!w.Link().PortOpen());
    QCOMPARE(ReadFile(dumpFile), earlier);
    QCOMPARE(p.answers.Unexpected(), QStringList{});

    // Plugged in again: the same window connects and dumps (Yes to replacing the earlier file,
    // Enter to continuing what arrived).
    p.PlugIn();
    STEP(ConnectAndBoot(p));
    p.answers.Then(yes);
    p.answers.ThenKey(Qt::Key_Return);
    dump->click();
    QTRY_COMPARE_WITH_TIMEOUT(Count(p.Log(), "Receive finished!"), 1, kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(dump->isEnabled(), kJobMs);
    const Region& r = RegionTable[2];
    QVERIFY(ReadFile(dumpFile) == Bytes(p.sim->ReadFlash(r.address, r.dumpSize)));
    STEP(Disconnect(p));
}

// The simulator's line stands for a USB adapter plugged in: Options lists it, COM3 is bound to it
// (through its by-id link), a connect through COM3 names it in the log and dumps a region byte
// for byte; then the adapter is unplugged and the connection ends as a hang-up does.
void EndToEndTests::cableChosenInOptions() {
    Phone p;
    const std::string link = p.dir.File("usb-FTDI_FT232R_USB_UART_SIM1-if00-port0").toStdString();
    QVERIFY(QFile::link(QString::fromStdString(p.sim->DevicePath()), QString::fromStdString(link)));
    SerialDevice cable{p.sim->DevicePath(), "ftdi_sio", "0403", "6001", "FTDI",
                       "FT232R USB UART",   "SIM1"};
    cable.byId = link;
    FakeDevices devices({cable});
    const QString dumpFile = p.dir.File("data.bin");
    p.Set("Settings", "State", "4");
    p.Set("Settings", "BlockSize", "8192");
    p.Set("Dumper", "FileName3", dumpFile.toStdString());
    MainWindow& w = p.Open();
    w.SetDeviceSource(devices.Source());

    QStringList rows;
    p.answers.Then([&](QWidget* dialog) {
        auto* d = static_cast<OptionsDialog*>(dialog);
        d->findChild<QRadioButton*>(QStringLiteral("COM3"))->click();
        auto* list = d->findChild<QListWidget*>(QStringLiteral("DeviceList"));
        for (int row = 0; row < list->count(); ++row) {
            rows << list->item(row)->text();
        }
        list->setCurrentRow(1);
        d->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    });
    MenuAction(w, MENU_OPTIONS)->trigger();
    QCOMPARE(rows, (QStringList{"Default: /dev/ttyS2 (not present)",
                                QString::fromStdString(p.sim->DevicePath()) +
                                    QStringLiteral("  FTDI FT232R USB UART")}));
    QCOMPARE(PortEntry(p.dir.SettingsFile(), 3), link);
    QCOMPARE(w.ComPort(), 3);

    STEP(ConnectAndBoot(p));
    const QStringList log = p.Log();
    QCOMPARE(log.mid(0, 3),
             (QStringList{"Using COM3, speed 115200, block 8192 bytes [1.0.5.5]",
                          QString::fromStdString("Device: " + link + " -> " +
                                                 CanonicalDevicePath(p.sim->DevicePath()) +
                                                 ", FTDI FT232R USB UART"),
                          "Com port opened"}));

    w.Tabs()->SetCurrentIndex(1);
    auto* dump = w.Dumper()->findChild<QPushButton*>("StartButton");
    dump->click();
    QTRY_COMPARE_WITH_TIMEOUT(Count(p.Log(), "Receive finished!"), 1, kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(dump->isEnabled(), kJobMs);
    const Region& r = RegionTable[2];
    QVERIFY(ReadFile(dumpFile) == Bytes(p.sim->ReadFlash(r.address, r.dumpSize)));

    // Unplugged while connected and idle.
    p.sim->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains("Com port closed"), kBootMs);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Link().WorkerRunning(), kBootMs);
    QVERIFY2(p.Log().contains(QString::fromStdString(LoadText(TEXT_HINT_HANG_UP))),
             qPrintable(p.Log().join('\n')));
    QCOMPARE(ConnectButton(w)->text(), QStringLiteral("Switch to SERIAL"));
    QVERIFY(!w.Link().PortOpen());
    QCOMPARE(p.answers.Unexpected(), QStringList{});
}

// "Fastest" on a line that garbles every block above 230400 from the 70th block of a transfer on:
// the window connects at 460800, its dump and its flash each step down once and end byte-exact.
void EndToEndTests::fastestStepsDownOnLineErrors() {
    sim::SimFaults faults;
    faults.garbleAbove = 230400;
    faults.garbleFromBlock = 70;
    Phone p(faults);
    const QString dumped = p.dir.File("data.bin"), image = p.dir.File("new-data.bin");
    QByteArray data(200001, '\0');
    std::mt19937 random(9);
    for (char& c : data) {
        c = static_cast<char>(random() & 0xFF);
    }
    {
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    p.Set("Settings", "BlockSize", "1024");
    p.Set("Settings", "ComSpeed", "115200");
    p.Set("Quorlan", "FastestSpeed", "1");
    p.Set("Settings", "State", "4");
    p.Set("Dumper", "FileName3", dumped.toStdString());
    p.Set("Flasher", "FileName3", image.toStdString());
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    QVERIFY(p.Log().contains("Using COM1, speed 460800, block 1024 bytes [1.0.5.5]"));
    QVERIFY(p.Log().contains("Port speed 460800"));

    const QString step = QStringLiteral("line errors at 460800 bit/s: continuing at 230400");
    w.Tabs()->SetCurrentIndex(1);
    auto* dump = w.Dumper()->findChild<QPushButton*>("StartButton");
    dump->click();
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains(step), kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(dump->isEnabled(), kJobMs);
    const Region& data3 = RegionTable[2];
    QVERIFY(ReadFile(dumped) == Bytes(p.sim->ReadFlash(data3.address, data3.dumpSize)));

    // The dump left the line at 230400: a new connection starts at 460800 again.
    STEP(Disconnect(p));
    STEP(ConnectAndBoot(p));
    w.Tabs()->SetCurrentIndex(0);
    auto* flash = w.Flasher()->findChild<QPushButton*>("StartButton");
    flash->click();
    QTRY_COMPARE_WITH_TIMEOUT(Count(p.Log(), "Flash finished!"), 1, kJobMs);
    QTRY_VERIFY_WITH_TIMEOUT(flash->isEnabled(), kJobMs);
    QVERIFY(p.Log().contains(step));
    QVERIFY(data ==
            Bytes(p.sim->ReadFlash(data3.address, static_cast<std::uint32_t>(data.size()))));
    QVERIFY(p.sim->Violations().empty());
    STEP(Disconnect(p));
}

QTEST_MAIN(EndToEndTests)
#include "EndToEndTests.moc"
