/*
 * Test helpers for the window tests. WorkDir moves the process into a fresh temporary directory
 * and back again. ModalAnswerer polls every few milliseconds for a newly shown dialog and hands it
 * the next queued action through the event loop, rejecting it when the queue is empty. ReadLog
 * splits the log view's blocks into timestamp, text and colour. FakeDevices lets the test and
 * every monitor share one mutex-guarded device list and a nonblocking pipe: Change replaces the
 * list, then writes a byte that each PipeMonitor drains.
 */
#include "UiTestSupport.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "Simulator.h"
#include "app/Settings.h"
#include "app/Texts.h"

namespace quorlan::uitest {

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened and an empty file both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

WorkDir::WorkDir() : previous_(QDir::currentPath()) {
    // dir_ is declared before previous_, so the temporary directory exists before the old current
    // path is saved; failure ends the test program.
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path())) {
        qFatal("cannot make a working directory");
    }
}

WorkDir::~WorkDir() {
    // QTemporaryDir is destroyed only after this body runs, so the process leaves the directory
    // before it is removed.
    QDir::setCurrent(previous_);
}

void WorkDir::MakeLoaderFile() const {
    std::string error;
    if (!sim::MakeResourceFile(File(QStringLiteral("Quorlan.res")).toStdString(), 7, &error)) {
        qFatal("cannot write Quorlan.res: %s", error.c_str());
    }
}

std::string WorkDir::SettingsFile() const {
    return SettingsFileName();
}

QString WorkDir::SettingsText() const {
    QFile f(QString::fromStdString(SettingsFileName()));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

ModalAnswerer::ModalAnswerer() {
    // Polled every 5 ms, so a dialog is seen shortly after it shows, even inside its own nested
    // event loop.
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
    timer_.start();
}

void ModalAnswerer::ThenAccept() {
    Then([](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w)) {
            // The default button, as Enter presses it (Ok, Close).
            if (auto* ok = d->findChild<QAbstractButton*>(QStringLiteral("OkButton"))) {
                ok->click();
                return;
            }
            d->accept();
        }
    });
}

void ModalAnswerer::ThenKey(int key) {
    Then([key](QWidget* w) {
        // Keys go to the focused widget only when it belongs to this dialog; otherwise they go to
        // the dialog itself.
        QWidget* target =
            QApplication::focusWidget() != nullptr && QApplication::focusWidget()->window() == w
                ? QApplication::focusWidget()
                : w;
        QTest::keyClick(target, static_cast<Qt::Key>(key));
    });
}

void ModalAnswerer::ThenReject() {
    Then([](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w)) {
            d->reject();
        }
    });
}

namespace {

// A dialog of a window that does not block it (the serial-mode notice): shown, owned by another
// window, not modal.
QWidget* ModelessDialog() {
    // The first matching dialog in top-level order wins.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (d != nullptr && d->isVisible() && d->parentWidget() != nullptr && !d->isModal() &&
            d->windowModality() == Qt::NonModal) {
            return d;
        }
    }
    return nullptr;
}

}  // namespace

void ModalAnswerer::Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr) {
        w = ModelessDialog();
    }
    // Comparing with last_ stops one open dialog from consuming a further action on every tick.
    if (w == nullptr || !w->isVisible() || w == last_) {
        return;
    }
    // Only windows that are really modal dialogs of their own event loop.
    auto* d = qobject_cast<QDialog*>(w);
    if (d == nullptr) {
        return;
    }
    // A dialog seen before that is active again because a dialog opened from it has just
    // closed: wait until that one is gone, since its owner may be about to close as well
    // (a chooser after "replace it?").
    const bool again = std::any_of(seenWidgets_.begin(), seenWidgets_.end(),
                                   [w](const QPointer<QWidget>& p) { return p == w; });
    // Only a re-activated dialog waits; a new dialog is answered even when the previous one is
    // hidden.
    if (again && last_ && !last_->isVisible()) {
        return;
    }
    last_ = w;
    // Entries become null once their dialogs are deleted, so a later widget at the same address
    // does not match them.
    seenWidgets_.emplace_back(w);
    seen_ << w->objectName();
    if (actions_.empty()) {
        unexpected_ << w->objectName();
        // Queued, so the reject runs after this slot returns rather than inside it.
        QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    // Run the action from the event loop, not inside this timer's slot: an action that opens a
    // nested dialog (a chooser's "replace it?") needs this timer to keep firing.
    auto a = std::make_shared<Action>(std::move(actions_.front()));
    // The action is consumed now; if the dialog is destroyed before the queued call runs, it is
    // dropped.
    actions_.pop_front();
    QPointer<QWidget> target(w);
    QMetaObject::invokeMethod(
        this,
        [a, target] {
            if (target) {
                (*a)(target);
            }
        },
        Qt::QueuedConnection);
}

std::vector<LogLine> ReadLog(const QTextEdit* log) {
    std::vector<LogLine> lines;
    for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        if (t.isEmpty()) {
            continue;
        }
        LogLine l;
        // "[hh:mm:ss] " is 11 characters; a shorter block gives a short prefix and empty text.
        l.prefix = t.left(11);
        l.text = t.mid(11);
        QTextCursor c(b);
        // A cursor reports the format of the character before it, so one step forward reads the
        // first character's colour.
        c.movePosition(QTextCursor::NextCharacter);
        l.colour = c.charFormat().foreground().color();
        lines.push_back(l);
    }
    return lines;
}

QStringList LogTexts(const QTextEdit* log) {
    QStringList out;
    for (const LogLine& l : ReadLog(log)) {
        out << l.text;
    }
    return out;
}

struct FakeDevices::State {
    std::mutex mutex;
    std::vector<SerialDevice> devices;
    int pipe[2] = {-1, -1};
    ~State() {
        // Both pipe ends close only when the last holder of the shared state goes.
        for (int fd : pipe) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

namespace {

class PipeMonitor final : public DeviceMonitor {
public:
    explicit PipeMonitor(std::shared_ptr<FakeDevices::State> state) : state_(std::move(state)) {}
    int Fd() const override { return state_->pipe[0]; }
    bool TakeChanges() override {
        char buffer[64];
        bool any = false;
        // Reads until the nonblocking pipe is empty, so several Change calls before a check report
        // as one change.
        while (::read(state_->pipe[0], buffer, sizeof buffer) > 0) {
            any = true;
        }
        return any;
    }

private:
    std::shared_ptr<FakeDevices::State> state_;
};

}  // namespace

FakeDevices::FakeDevices(std::vector<SerialDevice> devices) : state_(std::make_shared<State>()) {
    state_->devices = std::move(devices);
    if (::pipe2(state_->pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        qFatal("cannot make a pipe");
    }
}

FakeDevices::~FakeDevices() = default;

DeviceSource FakeDevices::Source() const {
    // Each lambda holds its own copy of the shared state, which keeps the list and pipe alive
    // after FakeDevices is gone.
    std::shared_ptr<State> state = state_;
    DeviceSource source;
    source.find = [state] {
        std::lock_guard lock(state->mutex);
        // Returns a copy made under the lock, so callers never touch the list while Change
        // replaces it.
        return state->devices;
    };
    source.watch = [state]() -> std::unique_ptr<DeviceMonitor> {
        return std::make_unique<PipeMonitor>(state);
    };
    return source;
}

void FakeDevices::Change(std::vector<SerialDevice> devices) {
    {
        // The lock is released before the write, so a monitor woken by the byte can fetch the new
        // list at once.
        std::lock_guard lock(state_->mutex);
        state_->devices = std::move(devices);
    }
    const char byte = 1;
    if (::write(state_->pipe[1], &byte, 1) != 1) {
        qFatal("cannot write to the pipe");
    }
}

void UseEnglish() {
    SelectTextModule(LANGUAGE_ENGLISH);
}

}  // namespace quorlan::uitest
