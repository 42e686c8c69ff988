// quorlan-window-bench: the real main window (QT_QPA_PLATFORM=offscreen) doing one dump of the
// Data region against a phone on DEVICE, as a user would: Connect, then the Dumper page's start
// button. quorlan-bench starts it as a child process in a scratch folder holding Quorlan.res and
// runs the phone simulator in its own process, so that nothing of the phone is counted here.
//
//   quorlan-window-bench DEVICE SPEED BLOCK DUMPFILE
//
// Between the click on the dump button and the window's return to the connected state it
// measures this whole process (user and system time, getrusage) and the window's own thread
// (CLOCK_THREAD_CPUTIME_ID), and prints one line on standard output:
//   window-bench seconds=S user=U system=Y thread=T
// Everything waits for the window's own calls; one single-shot timer bounds the whole run. The
// exit status is 0 after a finished dump, 1 otherwise (the window's log then goes to standard
// error).
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
        button->click();
    }

    int connected_ = 0;
    bool finished_ = false;
    Usage begin_;
    Usage end_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: quorlan-window-bench DEVICE SPEED BLOCK DUMPFILE\n");
        return 2;
    }
    QApplication app(argc, argv);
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
            std::printf("window-bench seconds=%.6f user=%.6f system=%.6f thread=%.6f\n",
                        std::chrono::duration<double>(e.at - b.at).count(), e.user - b.user,
                        e.system - b.system, e.thread - b.thread);
            status = 0;
        } else {
            std::fprintf(stderr, "window-bench: the dump did not finish; the log:\n%s\n",
                         window.LogView()->toPlainText().toStdString().c_str());
        }
    }
    return status;
}
