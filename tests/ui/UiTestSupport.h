#pragma once
// Helpers of the window tests: a working directory of each test's own, an answerer for modal
// dialogs, the log read back line by line, and a sound player that records its requests.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Sound.h"
#include "devices/SerialDevices.h"

namespace quorlan::uitest {

// A fresh temporary directory made the current directory for the test's lifetime; settings file
// and Quorlan.res live there.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.filePath(name); }
    // Writes a synthetic loader resource file "Quorlan.res".
    void MakeLoaderFile() const;
    // The settings file of this test program, as a path in this directory.
    std::string SettingsFile() const;
    QString SettingsText() const;

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Answers the modal dialogs that open while a test runs, one queued action per dialog, in
// order; a dialog that shows without blocking its owner (a notice) counts as well. Every dialog it
// sees is recorded by object name; a dialog that comes when no action is queued is recorded as
// unexpected and rejected, so a test never hangs on a stray dialog.
class ModalAnswerer : public QObject {
public:
    using Action = std::function<void(QWidget*)>;
    ModalAnswerer();
    void Then(Action action) { actions_.push_back(std::move(action)); }
    // Accept (Ok / Enter) and reject (Escape) the next dialog.
    void ThenAccept();
    void ThenReject();
    // Presses a key on the next dialog as a user would: Enter presses its default button, Space
    // the button that has the focus.
    void ThenKey(int key);
    const QStringList& Seen() const { return seen_; }
    const QStringList& Unexpected() const { return unexpected_; }
    std::size_t Pending() const { return actions_.size(); }
    void Clear() {
        seen_.clear();
        unexpected_.clear();
    }

private:
    void Poll();
    QTimer timer_;
    std::deque<Action> actions_;
    QStringList seen_;
    QStringList unexpected_;
    QPointer<QWidget> last_;
    std::vector<QPointer<QWidget>> seenWidgets_;
};

struct LogLine {
    QString prefix;  // "[hh:mm:ss] "
    QString text;
    QColor colour;
};
std::vector<LogLine> ReadLog(const QTextEdit* log);
// A whole file's bytes; empty when it cannot be read.
QByteArray ReadFile(const QString& path);
QStringList LogTexts(const QTextEdit* log);

class RecordingSound final : public ui::SoundPlayer {
public:
    void Play(const char* eventId) override {
        std::lock_guard lock(mutex_);
        played_.emplace_back(eventId);
    }
    std::vector<std::string> Played() const {
        std::lock_guard lock(mutex_);
        return played_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> played_;
};

// Serial devices of the test's own making in place of udev's: the list the window and the
// Options dialog find, and a monitor (a pipe) that tells them of a change when the test makes one.
class FakeDevices {
public:
    explicit FakeDevices(std::vector<SerialDevice> devices = {});
    ~FakeDevices();
    FakeDevices(const FakeDevices&) = delete;
    FakeDevices& operator=(const FakeDevices&) = delete;

    // A source for MainWindow::SetDeviceSource and the Options dialog; it outlives this object
    // safely (it shares the state).
    DeviceSource Source() const;
    // A cable plugged in or out: the list changes and the monitor tells.
    void Change(std::vector<SerialDevice> devices);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Selects the English text module as a fresh start in an English locale would.
void UseEnglish();

}  // namespace quorlan::uitest
