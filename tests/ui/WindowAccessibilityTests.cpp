// The window as a person with a screen reader runs it: Qt's accessibility bridge is on, and each
// change of a control becomes an accessibility event that the desktop bus carries to the screen
// reader. During a dump the window raises only a few a second: the progress bar and its counter
// at most 4 times a second, the status line with its timer, each burst of log lines as one
// insertion; and the last progress shown is the transfer's end, exactly.
//
// The bridge needs Qt's xcb platform and an AT-SPI bus: CTest runs this program through
// scripts/a11y-session.sh (a virtual X display, a D-Bus session of its own with the bus up).
#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "FilePage.h"
#include "MainWindow.h"
#include "PhoneFixture.h"
#include "TabControl.h"
#include "ViewPacing.h"
#include "link/JobTypes.h"

using namespace quorlan;
using namespace quorlan::ui;
using namespace quorlan::uitest;

namespace {

// What the window raised while a test counted: events by control and kind, and the values the
// progress bar and its counter had at their last event.
struct Recorded {
    std::map<std::pair<QString, int>, int> events;
    int lastBarValue = -1;
    QString lastCounterText;
    bool counting = false;
};
Recorded recorded;

void Record(QAccessibleEvent* event) {
    if (!recorded.counting || event->object() == nullptr) {
        return;
    }
    const QString name = event->object()->objectName();
    ++recorded.events[{name, static_cast<int>(event->type())}];
    if (name == QLatin1String("ProgressBar") && event->type() == QAccessible::ValueChanged) {
        recorded.lastBarValue = static_cast<QAccessibleValueChangeEvent*>(event)->value().toInt();
    }
    if (name == QLatin1String("ProgressCounter") && event->type() == QAccessible::NameChanged) {
        recorded.lastCounterText = static_cast<QLabel*>(event->object())->text();
    }
}

int Events(const char* control, QAccessible::Event kind) {
    const auto it = recorded.events.find({QString::fromLatin1(control), static_cast<int>(kind)});
    return it == recorded.events.end() ? 0 : it->second;
}

}  // namespace

class WindowAccessibilityTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void dumpRaisesFewEvents();
};

void WindowAccessibilityTests::initTestCase() {
    // Qt turns the bridge on once the session's accessibility bus has answered.
    QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(),
                              "Qt's accessibility bridge is not on: this test runs inside "
                              "scripts/a11y-session.sh (xcb and an AT-SPI bus)",
                              20000);
    // Events come to the recorder in place of the bridge; accessibility stays active.
    QAccessible::installUpdateHandler(Record);
    QVERIFY(QAccessible::isActive());
}

void WindowAccessibilityTests::cleanup() {
    recorded = Recorded();
}

void WindowAccessibilityTests::dumpRaisesFewEvents() {
    Phone p;
    const QString file = p.dir.File("data.bin");
    p.Set("Settings", "BlockSize", "1024");
    p.Set("Settings", "ComSpeed", "460800");
    // Data, 3 MiB: 3072 blocks, as fast as the pseudo-terminal takes them (some thousands of
    // steps a second, where a line at 460800 bit/s gives 45).
    p.Set("Settings", "State", "4");
    p.Set("Dumper", "FileName3", file.toStdString());
    MainWindow& w = p.Open();
    STEP(ConnectAndBoot(p));
    const int linesBefore = static_cast<int>(p.Log().size());

    w.Tabs()->SetCurrentIndex(1);
    auto* dump = StartButton(w.Dumper());
    const auto began = std::chrono::steady_clock::now();
    recorded.counting = true;
    dump->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.JobRunning(), kJobMs);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The transfer's last lines are written with their burst (within a tenth of a second).
    QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains("Receive finished!"), kBootMs);
    recorded.counting = false;
    const int lines = static_cast<int>(p.Log().size()) - linesBefore;

    const Region& data = RegionTable[2];
    QCOMPARE(ReadFile(file), Bytes(p.sim->ReadFlash(data.address, data.dumpSize)));

    // The last progress shown is the transfer's end, on the bar and in its counter.
    auto* progressBar = w.Client()->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    QVERIFY(progressBar != nullptr);
    QCOMPARE(recorded.lastBarValue, progressBar->maximum());
    QCOMPARE(recorded.lastCounterText, QStringLiteral("%1/%1").arg(data.dumpSize));

    // The progress: at most one step in each interval, and beside them the transfer's begin (the
    // counter set to 0) and its last step, kept back and shown before the end; one more for the
    // edges of the measured span. Without the pacing it would be 20 a second.
    const int steps = static_cast<int>(std::ceil(seconds * 1000.0 / kAccessibleStepIntervalMs)) + 4;
    const int bar = Events("ProgressBar", QAccessible::ValueChanged);
    const int counter = Events("ProgressCounter", QAccessible::NameChanged);
    const int status = Events("StatusLine", QAccessible::NameChanged);
    const int inserts = Events("LogView", QAccessible::TextInserted);
    qInfo(
        "dump of %.1f s: %d bar values, %d counter texts, %d status texts, %d log insertions "
        "for %d lines",
        seconds, bar, counter, status, inserts, lines);
    QVERIFY2(bar >= 2 && bar <= steps, qPrintable(QString::number(bar)));
    QVERIFY2(counter >= 2 && counter <= steps, qPrintable(QString::number(counter)));
    // The status line: its timer (once a second) and the job's turns (its region, the transfer's
    // begin and end, the job's result), never a text it already shows.
    QVERIFY2(status >= 1 && status <= static_cast<int>(seconds) + 6,
             qPrintable(QString::number(status)));
    // The log: lines that come together go in together.
    QVERIFY2(lines >= 2, qPrintable(QString::number(lines)));
    QVERIFY2(inserts >= 1 && inserts < lines, qPrintable(QString::number(inserts)));

    STEP(Disconnect(p));
}

QTEST_MAIN(WindowAccessibilityTests)
#include "WindowAccessibilityTests.moc"
