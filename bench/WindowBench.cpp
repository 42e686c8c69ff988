// quorlan-window-bench: the real main window (QT_QPA_PLATFORM=offscreen) doing one dump of the
// Data region against a phone on DEVICE, as a user would: Connect, then the Dumper page's start
// button. quorlan-bench starts it as a child process in a scratch folder holding Quorlan.res and
// runs the phone simulator in its own process, so that nothing of the phone is counted here.
//
//   quorlan-window-bench [--screen-reader] DEVICE SPEED BLOCK DUMPFILE
//
// Between the click on the dump button and the window's return to the connected state it
// measures this whole process (user and system time, getrusage) and the window's own thread
// (CLOCK_THREAD_CPUTIME_ID), and counts the accessibility events the window raised, by kind.
// It prints on standard output one line of figures and one for each control and kind of event:
//   window-bench seconds=S user=U system=Y thread=T accessible=0|1
//   window-bench event CONTROL KIND COUNT
// accessible=1: Qt's accessibility bridge was on for the dump (QAccessible::isActive()).
//
// --screen-reader: run inside a desktop session whose AT-SPI bus is up (scripts/a11y-session.sh).
// Before the connect the program waits for Qt's bridge to be on and then registers, on that bus,
// for the events a screen reader such as Orca listens to, so that the bridge sends every event
// over D-Bus as it does for a person who uses one. Without a bridge it ends with status 1.
//
// Everything waits for the window's own calls; one single-shot timer bounds the whole run. The
// exit status is 0 after a finished dump, 1 otherwise (the window's log then goes to standard
// error).
#include <sys/resource.h>
#include <time.h>

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "FilePage.h"
#include "MainWindow.h"
#include "Sound.h"
#include "TabControl.h"
#include "app/Profile.h"
#include "app/Settings.h"
#include "app/Startup.h"

namespace {

using namespace quorlan;
using namespace quorlan::ui;
using SteadyClock = std::chrono::steady_clock;

constexpr int kDeadlineMs = 10 * 60 * 1000;
constexpr int kBridgeDeadlineMs = 20000;

// The accessibility events of the measured span, by the control that raised them and their
// kind. The counter sits in front of Qt's own delivery and hands every event on to the bridge,
// so what is measured is what a user pays.
bool counting = false;
std::map<std::pair<std::string, std::string>, long> eventCounts;

// The control by its object name; a part of it without one (a scroll bar of the log) by the
// nearest named parent and its class.
std::string ControlName(const QObject* object) {
    std::string suffix;
    for (const QObject* o = object; o != nullptr; o = o->parent()) {
        if (!o->objectName().isEmpty())
            return o->objectName().toStdString() + suffix;
        if (suffix.empty())
            suffix = std::string("/") + o->metaObject()->className();
    }
    return "?" + suffix;
}

std::string KindName(QAccessible::Event kind) {
    switch (kind) {
        case QAccessible::ValueChanged:
            return "value";
        case QAccessible::NameChanged:
            return "name";
        case QAccessible::TextInserted:
            return "text-inserted";
        case QAccessible::TextRemoved:
            return "text-removed";
        case QAccessible::TextUpdated:
            return "text-updated";
        case QAccessible::TextCaretMoved:
            return "caret";
        case QAccessible::StateChanged:
            return "state";
        case QAccessible::ObjectShow:
            return "show";
        case QAccessible::ObjectHide:
            return "hide";
        case QAccessible::LocationChanged:
            return "location";
        case QAccessible::Focus:
            return "focus";
        default: {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(kind));
            return hex;
        }
    }
}

void CountEvent(QAccessibleEvent* event) {
    if (counting)
        ++eventCounts[{ControlName(event->object()), KindName(event->type())}];
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(CountEvent);
}

// Qt turns its bridge on once the session's accessibility bus has answered (an event-loop turn
// or a few): waits for it, up to a deadline.
bool WaitForBridge(QApplication& app) {
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < kBridgeDeadlineMs)
        app.processEvents(QEventLoop::WaitForMoreEvents, 100);
    return QAccessible::isActive();
}

// Registers for the events a screen reader listens to, on the accessibility bus of the session;
// the connection stays open for the run, as a screen reader's does.
bool ListenLikeAScreenReader() {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask);
    if (!address.isValid()) {
        std::fprintf(stderr, "window-bench: no accessibility bus: %s\n",
                     qPrintable(address.error().message()));
        return false;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(address.value(), QStringLiteral("screen-reader"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "window-bench: the accessibility bus does not answer\n");
        return false;
    }
    for (const char* kind : {"object:", "window:", "focus:"}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        m << QString::fromLatin1(kind);
        const QDBusMessage reply = bus.call(m);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            std::fprintf(stderr, "window-bench: RegisterEvent %s: %s\n", kind,
                         qPrintable(reply.errorMessage()));
            return false;
        }
    }
    return true;
}

class NoSound final : public SoundPlayer {
public:
    void Play(const char*) override {}
};

struct Usage {
    double user = 0;
    double system = 0;
    double thread = 0;
    SteadyClock::time_point at;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

Usage Now() {
    Usage u;
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    u.user = Seconds(ru.ru_utime);
    u.system = Seconds(ru.ru_stime);
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    u.thread = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    u.at = SteadyClock::now();
    return u;
}

// The window with two of its link calls watched: the first OnConnected (the loader is up)
// presses the dump button, the second (the dump job has ended) ends the measurement and asks for
// the disconnect; the end of the worker then closes the window. A worker that ends before the
// second is a failed run.
class BenchWindow final : public MainWindow {
public:
    BenchWindow() : MainWindow(std::make_unique<NoSound>()) {}

    void OnConnected() override {
        MainWindow::OnConnected();
        ++connected_;
        if (connected_ == 1) {
            QTimer::singleShot(0, this, [this] { StartDump(); });
        } else if (connected_ == 2) {
            end_ = Now();
            counting = false;
            finished_ = true;
            QTimer::singleShot(0, this, [this] { OnClose(); });
        }
    }
    // The connection is over (closed after the dump, or failed): the window closes as soon as
    // the worker has been joined.
    void OnWorkerEnded() override {
        MainWindow::OnWorkerEnded();
        OnClose();
    }

    bool Finished() const { return finished_; }
    const Usage& Begin() const { return begin_; }
    const Usage& End() const { return end_; }

private:
    void StartDump() {
        Tabs()->SetCurrentIndex(1);
        auto* button = Dumper()->findChild<QPushButton*>(QStringLiteral("StartButton"));
        if (button == nullptr || !button->isEnabled()) {
            std::fprintf(stderr, "window-bench: the dump button is not there or not enabled\n");
            OnClose();
            return;
        }
        begin_ = Now();
        eventCounts.clear();
        counting = true;
        button->click();
    }

    int connected_ = 0;
    bool finished_ = false;
    Usage begin_;
    Usage end_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool screenReader = argc > 1 && std::strcmp(argv[1], "--screen-reader") == 0;
    if (screenReader) {
        --argc;
        ++argv;
    }
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: quorlan-window-bench [--screen-reader] DEVICE SPEED BLOCK DUMPFILE\n");
        return 2;
    }
    QApplication app(argc, argv);
    QAccessible::installUpdateHandler(CountEvent);
    const std::string settings = SettingsFileName();
    ProfileWriteString(settings, SECTION_PORTS, "COM1", argv[1]);
    ProfileWriteString(settings, SECTION_SETTINGS, "ComPort", "1");
    ProfileWriteString(settings, SECTION_SETTINGS, "ComSpeed", argv[2]);
    ProfileWriteString(settings, SECTION_SETTINGS, "BlockSize", argv[3]);
    ProfileWriteString(settings, SECTION_SETTINGS, "State", "4");  // the Data region only
    ProfileWriteString(settings, SECTION_SETTINGS, "Language", "0");
    ProfileWriteString(settings, SECTION_WARNING, "Hide4", "1");
    ProfileWriteString(settings, SECTION_WARNING, "Hide6", "1");
    ProfileWriteString(settings, SECTION_DUMPER, "FileName3", argv[4]);
    StartupLanguage(settings);

    int status = 1;
    {
        BenchWindow window;
        if (!window.Start()) {
            std::fprintf(stderr, "window-bench: the window ended at start\n");
            return 1;
        }
        window.show();
        if (screenReader) {
            if (!WaitForBridge(app)) {
                std::fprintf(stderr,
                             "window-bench: Qt's accessibility bridge is not on after %d s "
                             "(platform %s)\n",
                             kBridgeDeadlineMs / 1000, qPrintable(app.platformName()));
                return 1;
            }
            if (!ListenLikeAScreenReader())
                return 1;
        }
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &window, [&window] {
            std::fprintf(stderr, "window-bench: no end after %d s\n", kDeadlineMs / 1000);
            window.OnClose();
        });
        deadline.start(kDeadlineMs);
        auto* connect = window.Client()->findChild<QPushButton*>(QStringLiteral("ConnectButton"));
        if (connect == nullptr) {
            std::fprintf(stderr, "window-bench: no connect button\n");
            return 1;
        }
        QTimer::singleShot(0, connect, &QPushButton::click);
        window.exec();
        if (window.Finished()) {
            const Usage& b = window.Begin();
            const Usage& e = window.End();
            std::printf(
                "window-bench seconds=%.6f user=%.6f system=%.6f thread=%.6f accessible=%d\n",
                std::chrono::duration<double>(e.at - b.at).count(), e.user - b.user,
                e.system - b.system, e.thread - b.thread, QAccessible::isActive() ? 1 : 0);
            for (const auto& [what, n] : eventCounts)
                std::printf("window-bench event %s %s %ld\n", what.first.c_str(),
                            what.second.c_str(), n);
            status = 0;
        } else {
            std::fprintf(stderr, "window-bench: the dump did not finish; the log:\n%s\n",
                         window.LogView()->toPlainText().toStdString().c_str());
        }
    }
    return status;
}
