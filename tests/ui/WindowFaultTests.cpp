// The window with a malformed settings file (huge and negative numbers, a 10,000-character line,
// binary junk) and in a current directory where nothing can be written: it starts, shows, tries
// to connect, and closes, without a crash or a hang, and never damages the settings file it
// cannot replace.
#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <memory>

#include "MainWindow.h"
#include "Pty.h"
#include "TabControl.h"
#include "UiTestSupport.h"

using namespace quorlan;
using namespace quorlan::ui;
using namespace quorlan::uitest;

namespace {

constexpr int kEndMs = 20000;

// While it lives, no file of this process can grow (a file-size limit of 0 stops even root; with
// SIGXFSZ ignored a write fails with EFBIG instead of ending the process). That holds for the
// test's own output too when it goes to a file rather than a pipe (ctest reads a pipe).
class NoFileGrowth {
public:
    NoFileGrowth() {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = old_;
        none.rlim_cur = 0;
        active_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~NoFileGrowth() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool Active() const { return active_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

QByteArray Junk() {
    QByteArray junk;
    for (int i = 0; i < 4096; ++i) {
        junk.append(static_cast<char>((i * 131 + 7) & 0xFF));
    }
    return junk;
}

}  // namespace

class WindowFaultTests : public QObject {
    Q_OBJECT
private slots:
    void malformedSettings_data();
    void malformedSettings();
};

void WindowFaultTests::malformedSettings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("unwritable");
    const QByteArray huge =
        "[Settings]\nComPort=99999999999999999999\nComSpeed=4294967296000\n"
        "BlockSize=999999999999\nLastTab=2147483648\nState=99999999999\nLanguage=1251\n"
        "[Warning]\nHide4=99999999999999\n";
    const QByteArray negative =
        "[Settings]\nComPort=-1\nComSpeed=-115200\nBlockSize=-8192\nLastTab=-5\n"
        "State=-1\nLanguage=-1\n[Ports]\nCOM-1=/dev/null\n";
    const QByteArray longLine = "[Settings]\nComPort=" + QByteArray(10000, '7') + "\n" +
                                QByteArray(10000, 'K') +
                                "=v\n[Dumper]\nFileName1=" + QByteArray(10000, 'n') + "\n[" +
                                QByteArray(10000, 'S') + "\nBlockSize=1024\n";
    QTest::newRow("huge numbers") << huge << false;
    QTest::newRow("huge speed and block, port that opens")
        << QByteArray(
               "[Settings]\nComSpeed=4294967296000\nBlockSize=999999999999\n"
               "Language=99999999999\n")
        << false;
    QTest::newRow("negative speed and block, port that opens")
        << QByteArray("[Settings]\nComSpeed=-115200\nBlockSize=-1\nState=-1\n") << false;
    QTest::newRow("negative numbers") << negative << false;
    QTest::newRow("10,000-character lines") << longLine << false;
    QTest::newRow("binary junk") << Junk() << false;
    QTest::newRow("unwritable, plain") << QByteArray("[Settings]\nLastTab=1\n") << true;
    QTest::newRow("unwritable, binary junk") << Junk() << true;
    QTest::newRow("unwritable, huge numbers") << huge << true;
}

void WindowFaultTests::malformedSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, unwritable);
    WorkDir dir;
    UseEnglish();
    dir.MakeLoaderFile();
    // COM1 is a pseudo-terminal with nobody at the far end, never a real serial port.
    const test::Pty line;
    const QByteArray text =
        ini + "\n[Ports]\nCOM1=" + QByteArray::fromStdString(line.SlavePath()) + "\n";
    const QString settings = QString::fromStdString(dir.SettingsFile());
    {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(text), qint64(text.size()));
    }
    std::unique_ptr<NoFileGrowth> limit;
    if (unwritable) {
        limit = std::make_unique<NoFileGrowth>();
        QVERIFY(limit->Active());
        QFile probe(dir.File("probe"));
        QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(probe.write("x", 1), qint64(-1));  // the limit holds
    }

    ModalAnswerer answers;
    auto window = std::make_unique<MainWindow>(std::make_unique<RecordingSound>());
    MainWindow& w = *window;
    QVERIFY(w.Start());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.Tabs()->CurrentIndex() >= -1 && w.Tabs()->CurrentIndex() <= 1);

    // A connect with whatever port the settings name: refused with a red line, or (a port that
    // opens but has no phone on it) ended by the user with Disconnect.
    auto* button = w.Client()->findChild<QPushButton*>(QStringLiteral("ConnectButton"));
    QVERIFY(button != nullptr);
    answers.ThenAccept();  // the connect warning, when the port opens
    button->click();
    QVERIFY(!LogTexts(w.LogView()).isEmpty());
    QVERIFY(LogTexts(w.LogView()).front().startsWith("Using COM"));
    if (w.Link().WorkerRunning()) {
        QTRY_VERIFY_WITH_TIMEOUT(button->text() == QStringLiteral("Disconnect"), kEndMs);
        button->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w.Link().WorkerRunning(), kEndMs);
    QVERIFY(!w.Link().PortOpen());

    w.close();
    QTRY_VERIFY_WITH_TIMEOUT(w.Ended(), kEndMs);
    QVERIFY(!w.isVisible());
    window.reset();
    if (unwritable) {
        // Nothing could be saved, and the file that could not be replaced is whole.
        QCOMPARE(ReadFile(settings), text);
        QCOMPARE(QFileInfo(dir.File("probe")).size(), qint64(0));
    }
}

QTEST_MAIN(WindowFaultTests)
#include "WindowFaultTests.moc"
