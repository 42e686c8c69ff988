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
// Before the connect the program waits for Qt's bridge to be on and then starts a screen
// reader's stand-in (this program again, --stand-in, see ScreenReaderStandIn), so that the bridge
// sends every event over D-Bus and answers the questions that follow each, as it does for a
// person who uses one. One more line tells what the stand-in got:
//   window-bench screen-reader signals=N asked=M
// Without a bridge, or without the stand-in, it ends with status 1.
//
// Everything waits for the window's own calls; one single-shot timer bounds the whole run. The
// exit status is 0 after a finished dump, 1 otherwise (the window's log then goes to standard
// error).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSocketNotifier>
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

// ---- A screen reader's stand-in, in a process of its own (--stand-in) so that nothing of it is
// counted in the window's figures. It registers on the session's accessibility bus for the
// events a screen reader such as Orca listens to (Qt's bridge sends only those somebody
// registered for), and for each event it receives asks the window back what a screen reader
// asks before it speaks: the object's name and role, and its value or the text that changed.
// It says "ready" on standard output once registered, and when its standard input closes it
// writes "signals=N asked=M" and ends.
class ScreenReaderStandIn : public QObject {
    Q_OBJECT
public:
    explicit ScreenReaderStandIn(QDBusConnection bus) : bus_(std::move(bus)) {}
    long Signals() const { return signals_; }
    long Asked() const { return asked_; }

public slots:
    void OnEvent(const QDBusMessage& event) {
        ++signals_;
        const QList<QVariant> args = event.arguments();
        const QString detail = args.isEmpty() ? QString() : args[0].toString();
        Ask(event, "org.freedesktop.DBus.Properties", "Get",
            {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        Ask(event, "org.a11y.atspi.Accessible", "GetRole", {});
        if (event.member() == QLatin1String("PropertyChange") &&
            detail == QLatin1String("accessible-value")) {
            Ask(event, "org.freedesktop.DBus.Properties", "Get",
                {QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue")});
        } else if (event.member() == QLatin1String("TextChanged") && args.size() >= 3) {
            const int start = args[1].toInt();
            Ask(event, "org.a11y.atspi.Text", "GetText", {start, start + args[2].toInt()});
        }
    }

private:
    void Ask(const QDBusMessage& event, const char* interface, const char* method,
             const QList<QVariant>& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(event.service(), event.path(),
                                                           QString::fromLatin1(interface),
                                                           QString::fromLatin1(method));
        call.setArguments(args);
        // A screen reader waits for each answer before it asks the next.
        bus_.call(call, QDBus::Block, 2000);
        ++asked_;
    }

    QDBusConnection bus_;
    long signals_ = 0;
    long asked_ = 0;
};

int RunStandIn(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask);
    if (!address.isValid()) {
        std::fprintf(stderr, "window-bench stand-in: no accessibility bus: %s\n",
                     qPrintable(address.error().message()));
        return 1;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(address.value(), QStringLiteral("screen-reader"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "window-bench stand-in: the accessibility bus does not answer\n");
        return 1;
    }
    ScreenReaderStandIn reader(bus);
    for (const char* member : {"PropertyChange", "StateChanged", "ChildrenChanged", "TextChanged",
                               "TextCaretMoved", "SelectionChanged", "ActiveDescendantChanged"}) {
        if (!bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                         QString::fromLatin1(member), &reader, SLOT(OnEvent(QDBusMessage)))) {
            std::fprintf(stderr, "window-bench stand-in: cannot listen to %s\n", member);
            return 1;
        }
    }
    for (const char* kind : {"object:", "window:", "focus:"}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        m << QString::fromLatin1(kind);
        const QDBusMessage reply = bus.call(m);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            std::fprintf(stderr, "window-bench stand-in: RegisterEvent %s: %s\n", kind,
                         qPrintable(reply.errorMessage()));
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            std::printf("signals=%ld asked=%ld\n", reader.Signals(), reader.Asked());
            std::fflush(stdout);
            app.quit();
        }
    });
    return app.exec();
}

// The stand-in as the window's child: started once Qt's bridge is on, ended after the dump.
class StandIn {
public:
    ~StandIn() { End(); }

    bool Start(const char* self) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char* const args[] = {const_cast<char*>(self), const_cast<char*>("--stand-in"), nullptr};
        const int spawned = ::posix_spawn(&pid_, self, &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        if (spawned != 0) {
            pid_ = -1;
            return false;
        }
        return ReadLine(kBridgeDeadlineMs) == "ready";
    }

    // Ends it; its last line ("signals=N asked=M"), empty when it said nothing in time.
    std::string End() {
        if (pid_ < 0)
            return {};
        ::close(toChild_);
        const std::string last = ReadLine(10000);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::close(fromChild_);
        pid_ = -1;
        return last;
    }

private:
    // The window keeps answering meanwhile: the stand-in may be waiting for an answer of it
    // before it reads its input.
    std::string ReadLine(int deadlineMs) {
        std::string line;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < deadlineMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            pollfd p{fromChild_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 10);
            if (ready < 0)
                break;
            if (ready == 0)
                continue;
            char c = 0;
            if (::read(fromChild_, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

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
    if (argc == 2 && std::strcmp(argv[1], "--stand-in") == 0)
        return RunStandIn(argc, argv);
    // The stand-in is this program again, wherever it was started from.
    const char* self = "/proc/self/exe";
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
    StandIn standIn;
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
            if (!standIn.Start(self)) {
                std::fprintf(stderr, "window-bench: the screen reader's stand-in did not start\n");
                return 1;
            }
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
            if (screenReader)
                std::printf("window-bench screen-reader %s\n", standIn.End().c_str());
            status = 0;
        } else {
            std::fprintf(stderr, "window-bench: the dump did not finish; the log:\n%s\n",
                         window.LogView()->toPlainText().toStdString().c_str());
        }
    }
    return status;
}

#include "WindowBench.moc"
