// Takes the README's screenshots of the window: the real main window, run through its start
// sequence against the phone simulator over a pseudo-terminal, on a virtual X display:
//   cmake --build build --target quorlan_ui_screenshots
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/quorlan_ui_screenshots docs/screenshots
// It writes main-window-dump.png (English, a dump of all three regions under way, its status line
// naming the region and the whole job), main-window-dump-done.png (that dump's end and summary),
// main-window-flasher.png (the Flasher page with its options, after a backup, a flash and its
// read-back), main-window-russian.png (the Russian interface, connected),
// main-window-dump-russian.png and main-window-dump-done-russian.png (a dump in Russian, under way
// and at its end), and options-dialog.png
// and options-dialog-russian.png (the Options dialog with COM1 bound to a USB adapter, among
// devices made up for the picture). Not a test: it only shows.
//   quorlan_ui_screenshots --grab-screen FILE
// grabs what another program shows on the display (started with a black root window, Xvfb -br)
// once the picture has settled, cut to the part that is not black: scripts/screenshots.sh
// shows the installed program with it.
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QThread>
#include <cstdio>
#include <functional>
#include <memory>

#include "FilePage.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "RegionSelector.h"
#include "Simulator.h"
#include "TabControl.h"
#include "UiTestSupport.h"
#include "app/Profile.h"
#include "app/Settings.h"
#include "app/Texts.h"
#include "link/LinkTypes.h"

using namespace quorlan;
using namespace quorlan::ui;

namespace {

bool WaitUntil(const std::function<bool()>& done, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool Grab(QWidget& w, const QString& path) {
    WaitUntil([] { return false; }, 300);  // let the window paint
    const QPixmap shot = w.screen()->grabWindow(w.winId());
    if (shot.isNull() || !shot.save(path, "PNG")) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("screenshots: wrote %s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "screenshots: %s\n", what);
    return 1;
}

// The smallest rectangle holding every pixel that is not black; empty when there is none.
QRect DrawnArea(const QImage& image) {
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFFu) != 0) {
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

// Waits until the screen shows something and two grabs in a row are the same, then saves that
// part of the screen with a black margin.
int GrabScreen(const QString& path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage previous;
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect area = DrawnArea(shot);
        if (!area.isEmpty() && shot == previous) {
            const QRect framed = area.adjusted(-8, -8, 8, 8).intersected(shot.rect());
            if (!shot.copy(framed).save(path, "PNG")) {
                return Fail("cannot write the screen grab");
            }
            std::printf("screenshots: wrote %s (%dx%d)\n", qPrintable(path), framed.width(),
                        framed.height());
            return 0;
        }
        previous = shot;
        WaitUntil([] { return false; }, 500);
    }
    return Fail("nothing settled on the screen within 30 s");
}

// The Options dialog in the current language, COM1 bound to an FTDI adapter by its by-id link,
// with a second adapter, a CDC-ACM phone and an onboard UART present.
bool ShootOptions(const QString& path) {
    SerialDevice ftdi{"/dev/ttyUSB0", "ftdi_sio",        "0403",    "6001",
                      "FTDI",         "FT232R USB UART", "A50285BI"};
    ftdi.byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const SerialDevice ch340{"/dev/ttyUSB1", "ch341", "1a86", "7523", "", "USB2.0-Serial", ""};
    const SerialDevice acm{"/dev/ttyACM0", "cdc_acm", "2e04", "0300", "Nokia", "", ""};
    const SerialDevice uart{"/dev/ttyS0", "serial8250", "", "", "", "", ""};
    uitest::FakeDevices devices({acm, ftdi, ch340, uart});
    OptionsDialog::PortDevices ports;
    for (int n = 1; n <= OPTION_PORT_COUNT; ++n) {
        ports[static_cast<std::size_t>(n - 1)] = DefaultPortDevice(n);
    }
    ports[0] = ftdi.byId;
    OptionsDialog dialog(1, 460800, 4096, ports, devices.Source(), nullptr);
    dialog.show();
    return Grab(dialog, path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--grab-screen") {
        return GrabScreen(QString::fromLocal8Bit(argv[2]));
    }
    if (argc != 2) {
        return Fail("usage: quorlan_ui_screenshots OUTPUT_DIRECTORY | --grab-screen FILE");
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    uitest::WorkDir dir;
    dir.MakeLoaderFile();
    sim::SimConfig config;
    config.seed = 3;
    config.resourceFile = dir.File("Quorlan.res").toStdString();
    sim::Simulator phone(config);
    std::string error;
    if (!phone.Start(&error)) {
        return Fail(error.c_str());
    }
    const std::string ini = SettingsFileName();
    ProfileWriteString(ini, "Ports", "COM1", phone.DevicePath());
    ProfileWriteString(ini, "Warning", "Hide4", "1");
    ProfileWriteString(ini, "Warning", "Hide6", "1");
    ProfileWriteString(ini, "Settings", "State", "7");
    ProfileWriteString(ini, "Settings", "LastTab", "1");
    ProfileWriteString(ini, "Settings", "ComSpeed", "460800");
    ProfileWriteString(ini, "Settings", "BlockSize", "4096");
    ProfileWriteString(ini, "Dumper", "FileName1", dir.File("system.bin").toStdString());
    ProfileWriteString(ini, "Dumper", "FileName2", dir.File("image.bin").toStdString());
    ProfileWriteString(ini, "Dumper", "FileName3", dir.File("data.bin").toStdString());
    // The Flasher page: a small Data file, read back after flashing, backed up first.
    QDir(dir.Path()).mkdir(QStringLiteral("backups"));
    {
        QFile image(dir.File("new-data.bin"));
        QByteArray bytes(64 * 1024, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        }
        if (!image.open(QIODevice::WriteOnly) || image.write(bytes) != bytes.size()) {
            return Fail("cannot write the file to flash");
        }
    }
    ProfileWriteString(ini, "Flasher", "FileName3", dir.File("new-data.bin").toStdString());
    ProfileWriteString(ini, "Quorlan", "VerifyAfterFlash", "1");
    ProfileWriteString(ini, "Quorlan", "BackupFirst", "1");
    ProfileWriteString(ini, "Quorlan", "BackupFolder", dir.File("backups").toStdString());
    SelectTextModule(LANGUAGE_ENGLISH);

    auto window = std::make_unique<MainWindow>(std::make_unique<uitest::RecordingSound>());
    MainWindow& w = *window;
    if (!w.Start()) {
        return Fail("the window ended at start");
    }
    w.show();
    auto* connectButton = w.Client()->findChild<QPushButton*>(QStringLiteral("ConnectButton"));
    auto booted = [&] {
        return w.Link().LoaderReady() &&
               w.Dumper()->findChild<QPushButton*>(QStringLiteral("StartButton"))->isEnabled();
    };
    connectButton->click();
    if (!WaitUntil(booted, 20000)) {
        return Fail("the phone did not switch to serial mode");
    }

    // A dump of the three regions into this run's directory, caught part-way in its second
    // region, and at its end.
    auto* dumpButton = w.Dumper()->findChild<QPushButton*>(QStringLiteral("StartButton"));
    auto* bar = w.Client()->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    auto dumpShots = [&](const QString& during, const QString& done) {
        // Grabbed from within the progress step itself: the link waits for the window meanwhile,
        // so the picture holds that moment of the second region.
        bool under = false, grabbed = false;
        const QMetaObject::Connection step =
            QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
                if (!grabbed && value > bar->maximum() * 2 / 5 &&
                    w.StatusLine()->text().contains(QStringLiteral(", 2 "))) {
                    grabbed = true;
                    under = Grab(w, out + during);
                }
            });
        dumpButton->click();
        const bool ended = WaitUntil(
            [&] { return grabbed && !w.JobRunning() && dumpButton->isEnabled(); }, 120000);
        QObject::disconnect(step);
        if (!ended) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(w.LogView()->toPlainText().right(600)),
                         qPrintable(w.StatusLine()->text()));
            return Fail("the dump did not end") == 0;
        }
        return Grab(w, out + done) && under;
    };
    const bool first = dumpShots(QStringLiteral("/main-window-dump.png"),
                                 QStringLiteral("/main-window-dump-done.png"));
    connectButton->click();  // disconnect
    if (!WaitUntil([&] { return !w.Link().WorkerRunning(); }, 20000)) {
        return Fail("the worker did not end");
    }

    // The Flasher page with its options: the Data region backed up, flashed and read back.
    connectButton->click();
    if (!WaitUntil(booted, 20000)) {
        return Fail("the phone did not switch to serial mode for the flash");
    }
    w.Tabs()->SetCurrentIndex(0);
    w.Selector()->findChild<QCheckBox*>(QStringLiteral("SystemBox"))->click();
    w.Selector()->findChild<QCheckBox*>(QStringLiteral("ImageBox"))->click();
    auto* flash = w.Flasher()->findChild<QPushButton*>(QStringLiteral("StartButton"));
    flash->click();
    auto* log = w.LogView();
    if (!WaitUntil(
            [&] {
                return log->toPlainText().contains(QStringLiteral("Verify Data")) &&
                       flash->isEnabled();
            },
            60000)) {
        return Fail("the flash with its backup and read-back did not end");
    }
    const bool flasher = Grab(w, out + QStringLiteral("/main-window-flasher.png"));
    connectButton->click();
    if (!WaitUntil([&] { return !w.Link().WorkerRunning(); }, 20000)) {
        return Fail("the worker did not end after the flash");
    }

    // The Russian interface, connected again, on the Dumper page with all three regions.
    w.Tabs()->SetCurrentIndex(1);
    w.OnLanguageRussian();
    connectButton->click();
    if (!WaitUntil(booted, 20000)) {
        return Fail("the phone did not switch to serial mode again");
    }
    w.Selector()->findChild<QCheckBox*>(QStringLiteral("SystemBox"))->click();
    w.Selector()->findChild<QCheckBox*>(QStringLiteral("ImageBox"))->click();
    const bool second = Grab(w, out + QStringLiteral("/main-window-russian.png"));
    // The same dump in Russian, into files that are not there yet (a file that is would be asked
    // about first).
    for (const char* name : {"system.bin", "image.bin", "data.bin"}) {
        QFile::remove(dir.File(QString::fromLatin1(name)));
    }
    const bool russianDump = dumpShots(QStringLiteral("/main-window-dump-russian.png"),
                                       QStringLiteral("/main-window-dump-done-russian.png"));
    connectButton->click();
    WaitUntil([&] { return !w.Link().WorkerRunning(); }, 20000);
    w.OnClose();
    window.reset();

    const bool russianOptions = ShootOptions(out + QStringLiteral("/options-dialog-russian.png"));
    SelectTextModule(LANGUAGE_ENGLISH);
    const bool englishOptions = ShootOptions(out + QStringLiteral("/options-dialog.png"));
    return first && flasher && second && russianDump && russianOptions && englishOptions ? 0 : 1;
}
