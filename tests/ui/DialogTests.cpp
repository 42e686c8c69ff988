// The window's dialogs without a phone: Options with the device behind each COM port, the first
// start with one cable, About, and the warnings with their Hide box.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "AboutDialog.h"
#include "Application.h"
#include "Controls.h"
#include "FilePage.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "RegionSelector.h"
#include "TabControl.h"
#include "UiTestSupport.h"
#include "WarningDialog.h"
#include "WindowFixture.h"
#include "app/Profile.h"
#include "app/Settings.h"
#include "app/Texts.h"

using namespace quorlan;
using namespace quorlan::ui;
using namespace quorlan::uitest;

namespace {

// A by-id link: FtdiAdapter sets it as byId, and the tests expect rows and bindings to use this
// path while the row text shows /dev/ttyUSB0.
const std::string kFtdiLink = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// A USB adapter with every descriptive field filled and a stable by-id link; its expected tooltip
// adds the serial number.
SerialDevice FtdiAdapter() {
    SerialDevice d{"/dev/ttyUSB0", "ftdi_sio",        "0403",    "6001",
                   "FTDI",         "FT232R USB UART", "A50285BI"};
    d.byId = kFtdiLink;
    return d;
}
// A device with a manufacturer but no product, serial or by-id link, so its row binds /dev/ttyACM0
// itself.
SerialDevice AcmDevice() {
    return {"/dev/ttyACM0", "cdc_acm", "2e04", "0300", "Nokia", "", ""};
}
// An adapter with only a product name; together with FtdiAdapter it makes the two-adapter case in
// firstStartWithACable.
SerialDevice Ch340Adapter() {
    return {"/dev/ttyUSB1", "ch341", "1a86", "7523", "", "USB2.0-Serial", ""};
}
// A built-in UART with no USB ids or names: its row and tooltip show only the path.
SerialDevice OnboardUart() {
    return {"/dev/ttyS0", "serial8250", "", "", "", "", ""};
}

// Index n-1 holds COMn's default device; tests then overwrite single entries to simulate bindings.
OptionsDialog::PortDevices DefaultPorts() {
    OptionsDialog::PortDevices ports;
    for (int n = 1; n <= OPTION_PORT_COUNT; ++n) {
        ports[static_cast<std::size_t>(n - 1)] = DefaultPortDevice(n);
    }
    return ports;
}

// The visible text of each row from top to bottom, so a whole list can be compared at once.
QStringList RowTexts(QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) {
        texts << list->item(row)->text();
    }
    return texts;
}

// Commas inside a braced list would split a macro argument, so QCOMPARE gets the list through this
// call.
std::vector<std::string> Paths(std::initializer_list<std::string> paths) {
    return paths;
}

}  // namespace

// QtTest runs each private slot as a test; a slot ending in _data fills the rows for the slot of
// the same name.
class DialogTests : public QObject {
    Q_OBJECT
private slots:
    void options_data();
    void options();
    void optionsFastestKeepsTheLastFixedSpeed();
    void optionsShowTheDeviceOfEachPort();
    void optionsBindComThreeAndNothingElse();
    void optionsFollowDevicesPluggedInAndOut();
    void firstStartWithACable_data();
    void firstStartWithACable();
    void aboutShowsVersion();
    void warningHiddenByValue_data();
    void warningHiddenByValue();
    void warningHideOkAndEscape();
};

// Each row gives the window's settings before the dialog, the radio buttons the dialog must show
// checked, the buttons to click, whether to confirm, and the port, speed and block expected
// afterwards.
void DialogTests::options_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("block");
    QTest::addColumn<QStringList>("checked");  // object names of the checked buttons
    QTest::addColumn<QString>("click");        // a button to click first, or empty
    QTest::addColumn<bool>("ok");              // Ok, else Escape
    QTest::addColumn<QList<int>>("after");     // port, speed, block after the dialog
    QTest::newRow("presets") << 3 << 460800 << 4096
                             << QStringList{"COM3", "Speed460800", "Block4096"} << "" << true
                             << QList<int>{3, 460800, 4096};
    QTest::newRow("choose COM8 and 8192")
        << 1 << 115200 << 1024 << QStringList{"COM1", "Speed115200", "Block1024"}
        << "COM8,Block8192,Speed230400" << true << QList<int>{8, 230400, 8192};
    // 38400 has no button, so only COM2 and Block2048 start checked, yet Ok keeps 38400.
    QTest::newRow("speed not in the list") << 2 << 38400 << 2048 << QStringList{"COM2", "Block2048"}
                                           << "" << true << QList<int>{2, 38400, 2048};
    // No COM button chosen: Ok keeps the port the window had (never "COM0").
    QTest::newRow("port 9 and Ok keeps 9")
        << 9 << 115200 << 1024 << QStringList{"Speed115200", "Block1024"} << "" << true
        << QList<int>{9, 115200, 1024};
    // Escape throws away the clicks: COM6, 460800 and 8192 never reach the window.
    QTest::newRow("Escape after changes")
        << 4 << 230400 << 1024 << QStringList{"COM4", "Speed230400", "Block1024"}
        << "COM6,Speed460800,Block8192" << false << QList<int>{4, 230400, 1024};
    // Even with COM1 clicked, Escape leaves port 9 in place.
    QTest::newRow("Escape with port 9")
        << 9 << 115200 << 1024 << QStringList{"Speed115200", "Block1024"} << "COM1" << false
        << QList<int>{9, 115200, 1024};
}

// Writes the three values into the settings and starts the window. It then opens Options from the
// menu and answers the dialog through ModalAnswerer. Finally it checks what the dialog showed and
// what the window and the settings file hold.
void DialogTests::options() {
    QFETCH(int, port);
    QFETCH(int, speed);
    QFETCH(int, block);
    QFETCH(QStringList, checked);
    QFETCH(QString, click);
    QFETCH(bool, ok);
    QFETCH(QList<int>, after);
    Fixture f;
    f.Set("Settings", "ComPort", std::to_string(port));
    f.Set("Settings", "ComSpeed", std::to_string(speed));
    f.Set("Settings", "BlockSize", std::to_string(block));
    MainWindow& w = f.Started();
    ModalAnswerer answers;
    QStringList seenChecked;
    QString title;
    QStringList groups;
    // This callback acts on the dialog the menu action below opens; the captured variables carry
    // what it saw back out to the checks.
    answers.Then([&](QWidget* d) {
        title = d->windowTitle();
        for (auto* g : d->findChildren<QGroupBox*>()) {
            groups << g->title();
        }
        for (auto* b : d->findChildren<QRadioButton*>()) {
            if (b->isChecked()) {
                seenChecked << b->objectName();
            }
        }
        if (!click.isEmpty()) {
            for (const QString& name : click.split(',')) {
                d->findChild<QRadioButton*>(name)->click();
            }
        }
        if (ok) {
            d->findChild<QPushButton*>("OkButton")->click();
        } else {
            QTest::keyClick(d, Qt::Key_Escape);
        }
    });
    // The dialog is modal, so trigger() returns only after the callback has closed it and filled
    // the captured values.
    MenuAction(w, MENU_OPTIONS)->trigger();
    QCOMPARE(answers.Seen(), QStringList{"OptionsDialog"});
    QCOMPARE(title, QStringLiteral("Options"));
    // findChildren promises no order, so both sides are sorted before comparing.
    groups.sort();
    QCOMPARE(groups, (QStringList{"Block:", "COM port:", "Speed:"}));
    seenChecked.sort();
    checked.sort();
    QCOMPARE(seenChecked, checked);
    QCOMPARE(w.ComPort(), after[0]);
    QCOMPARE(w.ComSpeed(), after[1]);
    QCOMPARE(w.BlockSizeValue(), after[2]);
    // ComPort is expected in the file after OnClose, e.g. the port 9 row expects ComPort=9 rather
    // than ComPort=0.
    w.OnClose();
    QVERIFY(f.dir.SettingsText().contains(QStringLiteral("ComPort=%1\n").arg(after[0])));
}

// "Fastest" beside the three speeds: chosen, it is kept in [Quorlan] and ComSpeed keeps the last
// fixed speed; the next dialog opens with it checked; a fixed speed turns it off again.
void DialogTests::optionsFastestKeepsTheLastFixedSpeed() {
    Fixture f;
    f.Set("Settings", "ComSpeed", "230400");
    MainWindow& w = f.Started();
    // Opens Options once, records the Fastest button's label and the checked speed buttons, clicks
    // `click` if one is given, and presses Ok.
    auto choose = [&w](const QString& click, QStringList& checked, QString& label) {
        ModalAnswerer answers;
        answers.Then([&](QWidget* d) {
            label = d->findChild<QRadioButton*>("SpeedFastest")->text();
            for (auto* b : d->findChildren<QRadioButton*>()) {
                if (b->objectName().startsWith("Speed") && b->isChecked())
                    checked << b->objectName();
            }
            if (!click.isEmpty())
                d->findChild<QRadioButton*>(click)->click();
            d->findChild<QPushButton*>("OkButton")->click();
        });
        MenuAction(w, MENU_OPTIONS)->trigger();
        QCOMPARE(answers.Seen(), QStringList{"OptionsDialog"});
    };
    QStringList checked;
    QString label;
    choose("SpeedFastest", checked, label);
    QCOMPARE(label, QStringLiteral("Fastest"));
    // The first dialog still shows the fixed speed from the settings, 230400, as checked.
    QCOMPARE(checked, QStringList{"Speed230400"});
    QVERIFY(w.FastestSpeed());
    // Choosing Fastest leaves ComSpeed at the last fixed speed, 230400.
    QCOMPARE(w.ComSpeed(), 230400);
    // FastestSpeed reaches the file under [Quorlan] at once, before OnClose.
    QVERIFY(f.dir.SettingsText().contains(QStringLiteral("[Quorlan]\nFastestSpeed=1\n")));

    checked.clear();
    choose("", checked, label);  // Ok without a change keeps it
    QCOMPARE(checked, QStringList{"SpeedFastest"});
    QVERIFY(w.FastestSpeed());

    checked.clear();
    // A fixed speed clears Fastest, which is written as FastestSpeed=0.
    choose("Speed115200", checked, label);
    QVERIFY(!w.FastestSpeed());
    QCOMPARE(w.ComSpeed(), 115200);
    QVERIFY(f.dir.SettingsText().contains(QStringLiteral("[Quorlan]\nFastestSpeed=0\n")));
    w.OnClose();
    // ComSpeed itself reaches the file only at close.
    QVERIFY(f.dir.SettingsText().contains(QStringLiteral("ComSpeed=115200\n")));
}

// Each COM button tells its device; the line under the groups and the list's selection follow
// the checked button.
void DialogTests::optionsShowTheDeviceOfEachPort() {
    // Sets English for the literal comparisons; the test switches to Russian later and back again
    // at its end.
    UseEnglish();
    // /dev/ttyS1 and /dev/ttyS2 are not among these devices, so defaults pointing at them show as
    // not present.
    FakeDevices devices({AcmDevice(), FtdiAdapter(), OnboardUart()});
    // COM2 is bound to /dev/ttyACM0 and COM4 to the by-id link; COM1 and COM3 keep their defaults.
    OptionsDialog::PortDevices ports = DefaultPorts();
    ports[1] = "/dev/ttyACM0";
    ports[3] = kFtdiLink;
    // Opens with COM2 checked; the fake device source fills the list.
    OptionsDialog d(2, 115200, 1024, ports, devices.Source(), nullptr);
    d.show();
    auto* list = Find<QListWidget>(&d, "DeviceList");
    auto* line = Find<QLabel>(&d, "PortDevice");
    QCOMPARE(Find<QRadioButton>(&d, "COM1")->toolTip(), QStringLiteral("COM1: /dev/ttyS0"));
    QCOMPARE(Find<QRadioButton>(&d, "COM2")->toolTip(),
             QStringLiteral("COM2: /dev/ttyACM0\nNokia"));
    QCOMPARE(Find<QRadioButton>(&d, "COM3")->toolTip(),
             QStringLiteral("COM3: /dev/ttyS2 (not present)"));
    QCOMPARE(Find<QRadioButton>(&d, "COM4")->toolTip(),
             QString::fromStdString("COM4: " + kFtdiLink) +
                 QStringLiteral("\nFTDI FT232R USB UART, serial number A50285BI"));
    QCOMPARE(line->text(), QStringLiteral("COM2: /dev/ttyACM0\nNokia"));
    QCOMPARE(Find<QLabel>(&d, "DevicesLabel")->text(), QStringLiteral("Serial devices present:"));
    QCOMPARE(Find<QPushButton>(&d, "CancelButton")->text(), QStringLiteral("Cancel"));
    // The port's default first, then the devices as found; each row binds the stable path.
    QCOMPARE(RowTexts(list),
             (QStringList{"Default: /dev/ttyS1 (not present)", "/dev/ttyACM0  Nokia",
                          "/dev/ttyUSB0  FTDI FT232R USB UART", "/dev/ttyS0"}));
    QCOMPARE(d.RowPaths(), Paths({"/dev/ttyS1", "/dev/ttyACM0", kFtdiLink, "/dev/ttyS0"}));
    // Row 1 is /dev/ttyACM0, the device COM2 is bound to, so it starts selected.
    QCOMPARE(list->currentRow(), 1);

    // Checking a port rewrites the default row to that port's default and selects the row of its
    // device, which is row 0 for ports that keep their default.
    Find<QRadioButton>(&d, "COM3")->click();
    QCOMPARE(line->text(), QStringLiteral("COM3: /dev/ttyS2 (not present)"));
    QCOMPARE(list->item(0)->text(), QStringLiteral("Default: /dev/ttyS2 (not present)"));
    QCOMPARE(list->currentRow(), 0);
    Find<QRadioButton>(&d, "COM1")->click();
    QCOMPARE(list->item(0)->text(), QStringLiteral("Default: /dev/ttyS0"));
    QCOMPARE(list->currentRow(), 0);
    Find<QRadioButton>(&d, "COM4")->click();
    // COM4's by-id link is row 2, the adapter shown as /dev/ttyUSB0.
    QCOMPARE(list->currentRow(), 2);
    // Looking is not choosing: nothing to bind.
    d.accept();
    QCOMPARE(d.Choice().bindings, std::vector<PortBindingChoice>{});
    // portIndex counts from zero: COM4 gives 3.
    QCOMPARE(d.Choice().portIndex, 3);

    // A port no button stands for (from an edited settings file): nothing to bind it to.
    OptionsDialog none(9, 115200, 1024, ports, devices.Source(), nullptr);
    none.show();
    // Port 9 has no button, so the line says that no port is chosen and the list is disabled.
    QCOMPARE(Find<QLabel>(&none, "PortDevice")->text(), QStringLiteral("No COM port chosen"));
    QVERIFY(!Find<QListWidget>(&none, "DeviceList")->isEnabled());

    // Russian texts apply to dialogs built after the switch.
    SelectTextModule(LANGUAGE_RUSSIAN);
    OptionsDialog russian(3, 115200, 1024, ports, devices.Source(), nullptr);
    russian.show();
    QCOMPARE(Find<QLabel>(&russian, "PortDevice")->text(),
             QStringLiteral("COM3: /dev/ttyS2 (нет в системе)"));
    QCOMPARE(Find<QPushButton>(&russian, "CancelButton")->text(), QStringLiteral("Отмена"));
    QCOMPARE(Find<QListWidget>(&russian, "DeviceList")->item(0)->text(),
             QStringLiteral("По умолчанию: /dev/ttyS2 (нет в системе)"));
    // Back to English so later tests see the expected texts.
    UseEnglish();
}

// Binding COM3 writes [Ports] COM3=<its by-id link> at once and nothing else; "default" writes
// /dev/ttyS2 back; Cancel keeps everything.
void DialogTests::optionsBindComThreeAndNothingElse() {
    Fixture f;
    const std::string initial =
        "[Settings]\nLanguage=0\nComPort=1\nComSpeed=230400\n\n[Ports]\nCOM1=/dev/ttyS0\n";
    {
        // Writes an exact settings file first, so the comparisons below can show that only one
        // [Ports] line is added or changed.
        QFile file(QString::fromStdString(f.dir.SettingsFile()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(initial.c_str());
    }
    MainWindow& w = f.Started();
    FakeDevices devices({AcmDevice(), FtdiAdapter(), OnboardUart()});
    // The window gets fake devices, so its dialog lists them.
    w.SetDeviceSource(devices.Source());
    // Starting the window and setting the device source write nothing to the file.
    QCOMPARE(f.dir.SettingsText().toStdString(), initial);

    // Choose the row that binds `path`, then close the dialog with `button`.
    auto choose = [&](const std::string& path, const QString& com, const char* button) {
        ModalAnswerer answers;
        answers.Then([&](QWidget* dialog) {
            // The menu action opens an OptionsDialog, which the assertion on Seen below confirms.
            auto* d = static_cast<OptionsDialog*>(dialog);
            if (!com.isEmpty()) {
                Find<QRadioButton>(d, qPrintable(com))->click();
            }
            const std::vector<std::string> rows = d->RowPaths();
            const auto at = std::find(rows.begin(), rows.end(), path);
            // Selecting a row is what makes a binding; checking a port alone does not.
            Find<QListWidget>(d, "DeviceList")->setCurrentRow(static_cast<int>(at - rows.begin()));
            Find<QPushButton>(d, button)->click();
        });
        MenuAction(w, MENU_OPTIONS)->trigger();
        QCOMPARE(answers.Seen(), QStringList{"OptionsDialog"});
    };

    choose(kFtdiLink, "COM3", "OkButton");
    // Ok appends COM3=<by-id link> to [Ports] at once, without waiting for close.
    QCOMPARE(f.dir.SettingsText().toStdString(), initial + "COM3=" + kFtdiLink + "\n");
    QCOMPARE(w.ComPort(), 3);

    choose("/dev/ttyS2", "", "OkButton");  // COM3 is checked: its default row
    // Choosing the default row writes /dev/ttyS2 explicitly instead of removing the entry.
    QCOMPARE(f.dir.SettingsText().toStdString(), initial + "COM3=/dev/ttyS2\n");

    // Cancel: neither the COM5 click nor the chosen row reaches the file or the window.
    choose("/dev/ttyACM0", "COM5", "CancelButton");
    QCOMPARE(f.dir.SettingsText().toStdString(), initial + "COM3=/dev/ttyS2\n");
    QCOMPARE(w.ComPort(), 3);
}

// While the dialog is open, a cable plugged in or out changes the list at once; the port bound to
// it keeps its choice.
void DialogTests::optionsFollowDevicesPluggedInAndOut() {
    UseEnglish();
    FakeDevices devices({OnboardUart()});
    // Every port is at its default and COM1 is checked: row 0 is COM1's default /dev/ttyS0 and row
    // 1 is the present UART, with the same path.
    OptionsDialog d(1, 115200, 1024, DefaultPorts(), devices.Source(), nullptr);
    d.show();
    auto* list = Find<QListWidget>(&d, "DeviceList");
    auto* line = Find<QLabel>(&d, "PortDevice");
    QCOMPARE(d.RowPaths(), Paths({"/dev/ttyS0", "/dev/ttyS0"}));

    // The dialog takes the change up later, so QTRY_COMPARE retries until the rows match or it
    // times out.
    devices.Change({FtdiAdapter(), OnboardUart()});
    QTRY_COMPARE(d.RowPaths(), Paths({"/dev/ttyS0", kFtdiLink, "/dev/ttyS0"}));
    // Choosing the adapter's row binds COM1 to its by-id link, and the line shows the adapter's
    // description.
    list->setCurrentRow(1);
    QCOMPARE(line->text(), QString::fromStdString("COM1: " + kFtdiLink) +
                               QStringLiteral("\nFTDI FT232R USB UART, serial number A50285BI"));

    // Unplugged: its row goes away, the line keeps the binding marked not present, and no row is
    // selected.
    devices.Change({OnboardUart()});
    QTRY_COMPARE(d.RowPaths(), Paths({"/dev/ttyS0", "/dev/ttyS0"}));
    QCOMPARE(line->text(), QString::fromStdString("COM1: " + kFtdiLink + " (not present)"));
    QCOMPARE(list->currentRow(), -1);

    // Plugged back in next to another adapter: four rows, and the selection returns to the by-id
    // row at 1.
    devices.Change({FtdiAdapter(), Ch340Adapter(), OnboardUart()});
    QTRY_COMPARE(list->count(), 4);
    QCOMPARE(list->currentRow(), 1);
    d.accept();
    // accept reports the binding made by the row choice, kept through the unplug.
    QCOMPARE(d.Choice().bindings, (std::vector<PortBindingChoice>{{1, kFtdiLink}}));
}

// A port without a device of its own, whose default UART is not there, is bound to the one USB
// adapter present at the connect, and the log says so once; with two, it points to Options.
void DialogTests::firstStartWithACable_data() {
    QTest::addColumn<int>("adapters");
    QTest::addColumn<QStringList>("lines");  // the log after the connect line
    QTest::addColumn<QString>("entry");      // [Ports] COM8 afterwards
    // No adapter: the default /dev/ttyS7 is used and nothing is written for COM8.
    QTest::newRow("none") << 0 << QStringList{"Device: /dev/ttyS7"} << QString();
    QTest::newRow("one") << 1
                         << QStringList{QString::fromStdString("Device: " + kFtdiLink +
                                                               ", FTDI FT232R USB UART"),
                                        "COM8 had no device set and /dev/ttyS7 is no serial port "
                                        "here: it now uses the one USB serial adapter present "
                                        "(FTDI FT232R USB UART). Options changes that."}
                         << QString::fromStdString(kFtdiLink);
    // Two adapters: nothing is chosen, and the log lists both and points to Options.
    QTest::newRow("two") << 2
                         << QStringList{"Device: /dev/ttyS7",
                                        "COM8 has no device set and /dev/ttyS7 is no serial port "
                                        "here. Several USB serial adapters are present "
                                        "(/dev/ttyUSB0 (FTDI FT232R USB UART), /dev/ttyUSB1 "
                                        "(USB2.0-Serial)): choose the one for COM8 in Options."}
                         << QString();
}

void DialogTests::firstStartWithACable() {
    QFETCH(int, adapters);
    QFETCH(QStringList, lines);
    QFETCH(QString, entry);
    Fixture f;
    // COM8 has no device of its own here, and its default /dev/ttyS7 is not among the fake
    // devices.
    f.Set("Settings", "ComPort", "8");
    MainWindow& w = f.Started();
    std::vector<SerialDevice> present{OnboardUart()};
    const SerialDevice usb[2] = {FtdiAdapter(), Ch340Adapter()};
    // The first `adapters` USB devices go before the UART, e.g. adapters = 1 gives {FtdiAdapter,
    // OnboardUart}.
    present.insert(present.begin(), usb, usb + adapters);
    FakeDevices devices(present);
    w.SetDeviceSource(devices.Source());
    // No callback is queued: Seen must stay empty, which shows that connecting opens no dialog.
    ModalAnswerer answers;

    // The devices are made up: the port does not open, which shows the lines before it.
    for (int connect = 0; connect < 2; ++connect) {
        // Connecting twice checks that the note is logged once and that the binding stays.
        Find<QPushButton>(w.Client(), "ConnectButton")->click();
        QStringList log = LogTexts(w.LogView());
        // The log must hold more than the connect line plus the expected lines; when it does not,
        // the failure prints the whole log.
        QVERIFY2(log.size() > lines.size() + 1, qPrintable(log.join('\n')));
        QCOMPARE(log.front(),
                 QStringLiteral("Using COM8, speed 115200, block 1024 bytes [1.0.5.5]"));
        QStringList expected = lines;
        if (adapters == 1 && connect == 1) {
            expected.removeLast();  // bound once: the note is not repeated
        }
        QCOMPARE(log.mid(1, expected.size()), expected);
        // The open failure comes right after the device lines.
        QCOMPARE(log[expected.size() + 1], QStringLiteral("Can't open port (11) (Serial:146)"));
        // PortEntry reads COM8 from [Ports] in the file; it is empty when nothing was bound.
        QCOMPARE(QString::fromStdString(PortEntry(f.dir.SettingsFile(), 8)), entry);
    }
    QCOMPARE(answers.Seen(), QStringList{});
}

void DialogTests::aboutShowsVersion() {
    Fixture f;
    MainWindow& w = f.Started();
    ModalAnswerer answers;
    QStringList shown;
    // Reads the dialog's title, fields and close button text, then closes it with Escape; both
    // showings use it.
    auto read = [&](QWidget* d) {
        shown = QStringList{d->windowTitle(),
                            d->findChild<QLineEdit*>("VersionEdit")->text(),
                            d->findChild<QLineEdit*>("BuildDateEdit")->text(),
                            d->findChild<QLabel*>("Label1064")->text(),
                            d->findChild<QLabel*>("Label1067")->text(),
                            d->findChild<QPushButton*>("CloseButton")->text()};
        QTest::keyClick(d, Qt::Key_Escape);
    };
    answers.Then(read);
    MenuAction(w, MENU_ABOUT)->trigger();
    QCOMPARE(shown, (QStringList{"About", "1.0.5.5", "Jul 13 2005",
                                 "Version:", "Send your thanks via Webmoney:", "Close"}));
    // In Russian at the next showing; version and date stay.
    w.OnLanguageRussian();
    answers.Then(read);
    MenuAction(w, MENU_ABOUT)->trigger();
    QCOMPARE(shown[0], Text(TEXT_ABOUT));
    QVERIFY(shown[0] != "About");
    QCOMPARE(shown[1], QStringLiteral("1.0.5.5"));
    QCOMPARE(shown[2], QStringLiteral("Jul 13 2005"));
    QCOMPARE(shown[3], Text(TEXT_VERSION));
    QCOMPARE(shown[5], Text(TEXT_CLOSE));
    // Back to English for the tests that follow.
    UseEnglish();
}

// The rows show that a value starting with 1 hides the warning, even 1abc, while 2, 0 and plain
// words do not.
void DialogTests::warningHiddenByValue_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("1 with text after it") << "1abc" << true;
    QTest::newRow("2") << "2" << false;
    QTest::newRow("text") << "yes" << false;
    QTest::newRow("0") << "0" << false;
}

void DialogTests::warningHiddenByValue() {
    QFETCH(QString, value);
    QFETCH(bool, hidden);
    Fixture f;
    f.Set("Warning", "Hide4", value.toStdString());
    ModalAnswerer answers;
    // Two accepts are queued, one for each dialog that may show; a hidden warning uses none.
    answers.ThenAccept();
    answers.ThenAccept();
    WarningDialog four(4, nullptr);
    // Run reports Accepted even when the warning is hidden and nothing shows.
    QCOMPARE(four.Run(), int(QDialog::Accepted));
    QCOMPARE(answers.Seen().size(), hidden ? 0 : 1);
    // Hide4 says nothing about warning 6.
    WarningDialog six(6, nullptr);
    six.Run();
    // Warning 6 always shows, so it adds exactly one to the count.
    QCOMPARE(answers.Seen().size(), hidden ? 1 : 2);
}

void DialogTests::warningHideOkAndEscape() {
    Fixture f;
    ModalAnswerer answers;
    QStringList texts;
    // Starts as true, so the check below fails unless the callback ran and saw the box unticked.
    bool checkedAtShow = true;
    // Hide ticked, then Escape: nothing is remembered.
    answers.Then([&](QWidget* d) {
        checkedAtShow = d->findChild<QCheckBox*>("HideBox")->isChecked();
        texts << d->windowTitle() << d->findChild<QCheckBox*>("HideBox")->text()
              << d->findChild<QPlainTextEdit*>("WarningText")->toPlainText();
        d->findChild<QCheckBox*>("HideBox")->setChecked(true);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    {
        WarningDialog d(6, nullptr);
        QCOMPARE(d.Run(), int(QDialog::Rejected));
    }
    QVERIFY(!checkedAtShow);
    QCOMPARE(texts[0], QStringLiteral("Warning!!!"));
    QCOMPARE(texts[1], QStringLiteral("Hide"));
    QCOMPARE(texts[2], English(6));
    // Escape with the box ticked neither hides warning 6 nor writes Hide6.
    QVERIFY(!WarningDialog::IsHidden(6));
    QVERIFY(!f.dir.SettingsText().contains("Hide6"));
    // Ok without the box: shown again next time, nothing written.
    answers.ThenAccept();
    {
        WarningDialog d(6, nullptr);
        d.Run();
    }
    QVERIFY(!f.dir.SettingsText().contains("Hide6"));
    // Hide ticked, then Ok: Hide6=1, and the warning is not shown again.
    answers.Then([&](QWidget* d) {
        QVERIFY(!d->findChild<QCheckBox*>("HideBox")->isChecked());
        d->findChild<QCheckBox*>("HideBox")->setChecked(true);
        d->findChild<QPushButton*>("OkButton")->click();
    });
    {
        WarningDialog d(6, nullptr);
        d.Run();
    }
    // A ticked box with Ok writes Hide6=1 under [Warning].
    QVERIFY(f.dir.SettingsText().contains("[Warning]\nHide6=1"));
    // All three dialogs so far were actually shown.
    QCOMPARE(answers.Seen().size(), 3);
    {
        WarningDialog d(6, nullptr);
        // Now hidden, Run accepts without showing anything, so Seen stays at 3.
        QCOMPARE(d.Run(), int(QDialog::Accepted));
    }
    QCOMPARE(answers.Seen().size(), 3);
    // Hide6 does not hide warning 4.
    QVERIFY(!WarningDialog::IsHidden(4));
}

// QTEST_MAIN provides main(), with the application object the widgets need, and runs the slots
// above.
QTEST_MAIN(DialogTests)
#include "DialogTests.moc"
