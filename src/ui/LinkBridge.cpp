// Carries the link's observer calls from the worker thread to the window's thread.
#include "LinkBridge.h"

#include <QThread>
#include <chrono>
#include <optional>
#include <utility>

namespace quorlan::ui {

LinkBridge::LinkBridge(LinkObserver& window, QObject* parent) : QObject(parent), window_(window) {
    setObjectName(QStringLiteral("LinkBridge"));
}

void LinkBridge::Close() {
    {
        // The flag is set under the lock and every waiter is woken, so both waits in
        // OnWindowThread see it and return.
        std::lock_guard lock(handMutex_);
        handClosed_ = true;
    }
    handChanged_.notify_all();
}

void LinkBridge::SetStepInterval(std::uint32_t intervalMs) {
    std::lock_guard lock(pacerMutex_);
    pacer_.SetInterval(intervalMs);
}

template <class F>
void LinkBridge::OnWindowThread(F&& f) {
    // thread() is the thread the bridge lives on. A call there runs at once, because waiting would
    // block the very event loop that must run it.
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // The call lives on the caller's stack. handCall_ points at it only while the caller waits
    // below.
    const std::function<void()> call(std::forward<F>(f));
    std::unique_lock lock(handMutex_);
    // One call at a time; a window that is going away takes none.
    handChanged_.wait(lock, [this] { return handCall_ == nullptr || handClosed_; });
    if (handClosed_) {
        return;
    }
    handCall_ = &call;
    // The queued slot can run only once the wait below has released the lock.
    QMetaObject::invokeMethod(this, "RunHandedOver", Qt::QueuedConnection);
    // This wait ends when RunHandedOver has cleared handCall_, or when Close lets the caller go
    // without running the call.
    handChanged_.wait(lock, [this, &call] { return handCall_ != &call || handClosed_; });
}

void LinkBridge::RunHandedOver() {
    const std::function<void()>* call = nullptr;
    {
        std::lock_guard lock(handMutex_);
        // A call still pending after Close is not run.
        call = handClosed_ ? nullptr : handCall_;
    }
    if (call == nullptr) {
        return;
    }
    // Run without the lock: the call may open a modal dialog (a warning) whose event loop runs.
    (*call)();
    {
        std::lock_guard lock(handMutex_);
        // handCall_ is cleared only after the call returns, so another caller stays in the first
        // wait until then.
        handCall_ = nullptr;
    }
    handChanged_.notify_all();
}

// The worker waits while its call runs, so the texts it passes stay valid until then.

void LinkBridge::ShowKeptStep() {
    std::optional<ProgressPacer::Step> kept;
    {
        std::lock_guard lock(pacerMutex_);
        // The kept step is taken under the pacer lock and then carried without it.
        kept = pacer_.TakeKept();
    }
    if (kept) {
        const ProgressPacer::Step step = *kept;
        // The step is captured by value, not by reference.
        OnWindowThread([step, this] { window_.OnProgressStep(step.done, step.unit); });
    }
}

void LinkBridge::OnLog(const char* text, Colour colour) {
    ShowKeptStep();
    OnWindowThread([&, this] { window_.OnLog(text, colour); });
}

void LinkBridge::OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                                 std::uint32_t unit, Colour colour) {
    ShowKeptStep();
    {
        std::lock_guard lock(pacerMutex_);
        // Any kept step of the previous progress has already been carried before Begin runs.
        pacer_.Begin();
    }
    OnWindowThread([&, this] { window_.OnProgressBegin(startText, caption, total, unit, colour); });
}

void LinkBridge::OnProgressStep(std::uint32_t done, std::uint32_t unit) {
    // The time comes from steady_clock in milliseconds and is cut to 32 bits for Offer.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    {
        std::lock_guard lock(pacerMutex_);
        // When Offer returns false, the step is not carried now.
        if (!pacer_.Offer({done, unit}, static_cast<std::uint32_t>(now.count())))
            return;
    }
    OnWindowThread([&, this] { window_.OnProgressStep(done, unit); });
}

void LinkBridge::OnProgressEnd(const char* endText, Colour colour) {
    ShowKeptStep();
    OnWindowThread([&, this] { window_.OnProgressEnd(endText, colour); });
}

void LinkBridge::OnConnected() {
    ShowKeptStep();
    OnWindowThread([this] { window_.OnConnected(); });
}

void LinkBridge::OnBusy() {
    ShowKeptStep();
    OnWindowThread([this] { window_.OnBusy(); });
}

void LinkBridge::OnWorkerEnded() {
    ShowKeptStep();
    OnWindowThread([this] { window_.OnWorkerEnded(); });
}

void LinkBridge::OnShowWarning(int stringId) {
    ShowKeptStep();
    OnWindowThread([this, stringId] { window_.OnShowWarning(stringId); });
}

// Unlike most calls, a step result and a job result carry no kept progress step first.
void LinkBridge::OnStepResult(const StepReport& step) {
    OnWindowThread([this, step] { window_.OnStepResult(step); });
}

void LinkBridge::OnRegionStart(int region, bool flash) {
    ShowKeptStep();
    OnWindowThread([this, region, flash] { window_.OnRegionStart(region, flash); });
}

void LinkBridge::OnBootRomAnswered() {
    ShowKeptStep();
    OnWindowThread([this] { window_.OnBootRomAnswered(); });
}

void LinkBridge::OnLineLost() {
    ShowKeptStep();
    OnWindowThread([this] { window_.OnLineLost(); });
}

void LinkBridge::OnLineSpeed(std::uint32_t bitsPerSecond) {
    ShowKeptStep();
    OnWindowThread([this, bitsPerSecond] { window_.OnLineSpeed(bitsPerSecond); });
}

void LinkBridge::OnJobResult(int errorCode) {
    OnWindowThread([this, errorCode] { window_.OnJobResult(errorCode); });
}

}  // namespace quorlan::ui
