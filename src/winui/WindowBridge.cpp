/*
 * Forwards each link event from the worker thread to the window's thread and returns only once the
 * window has handled it. Most On* methods first call ShowKeptStep to send the progress step the
 * pacer held back; OnProgressStep, OnBootRomAnswered and OnBootResult do not. Each then wraps the
 * window's call in a lambda and passes it to Carry, which runs it directly on the window's thread
 * or blocks in SendMessageW until the window procedure hands lParam to RunCarried. Lambdas may
 * capture arguments by reference because the caller's frame outlives the call. pacerMutex_ guards
 * pacer_, which both threads can reach.
 */
#include "WindowBridge.h"

#include <chrono>
#include <optional>

namespace quorlan::winui {

// thread_ records the constructing thread, so the bridge must be built on the window's thread for
// Carry to recognise it.
WindowBridge::WindowBridge(LinkObserver& window, HWND hwnd)
    : window_(window), hwnd_(hwnd), thread_(GetCurrentThreadId()) {}

// lParam is the address of a std::function on the sending thread's stack inside Carry, so it is
// valid only while that SendMessageW is being handled. A zero lParam is ignored.
void WindowBridge::RunCarried(LPARAM lParam) {
    const auto* call = reinterpret_cast<const std::function<void()>*>(lParam);
    if (call != nullptr) {
        (*call)();
    }
}

void WindowBridge::Carry(const std::function<void()>& call) {
    // Direct calls come before the closed_ check, so calls made on the window's thread still run
    // after Close.
    if (GetCurrentThreadId() == thread_) {
        call();
        return;
    }
    // After Close a worker's call is dropped without a message, so the worker does not wait.
    if (closed_.load()) {
        return;
    }
    // The worker waits here until the window has run the call; the texts it passes stay valid
    // meanwhile. A window that has gone answers at once, and the call is dropped.
    SendMessageW(hwnd_, WM_QUORLAN_CALL, 0, reinterpret_cast<LPARAM>(&call));
}

void WindowBridge::ShowKeptStep() {
    std::optional<ui::ProgressPacer::Step> kept;
    {
        // The step is taken under the lock but carried after the lock is released. Otherwise a
        // worker blocked in SendMessageW would hold pacerMutex_ while the window's thread might
        // need it.
        std::lock_guard lock(pacerMutex_);
        kept = pacer_.TakeKept();
    }
    if (kept) {
        const ui::ProgressPacer::Step step = *kept;
        Carry([this, step] { window_.OnProgressStep(step.done, step.unit); });
    }
}

void WindowBridge::OnLog(const char* text, Colour colour) {
    ShowKeptStep();
    // Capturing text by reference is valid because Carry returns only after the call has run.
    Carry([&, this] { window_.OnLog(text, colour); });
}

void WindowBridge::OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                                   std::uint32_t unit, Colour colour) {
    // Any step still held from an earlier bar reaches the window before the pacer and the window
    // start the new bar.
    ShowKeptStep();
    {
        std::lock_guard lock(pacerMutex_);
        pacer_.Begin();
    }
    Carry([&, this] { window_.OnProgressBegin(startText, caption, total, unit, colour); });
}

void WindowBridge::OnProgressStep(std::uint32_t done, std::uint32_t unit) {
    // Milliseconds truncated to 32 bits, so the value the pacer compares wraps about every 49.7
    // days (2^32 ms).
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    {
        std::lock_guard lock(pacerMutex_);
        // False means the pacer does not pass this step on now. A step it holds is sent by the
        // next ShowKeptStep.
        if (!pacer_.Offer({done, unit}, static_cast<std::uint32_t>(now.count()))) {
            return;
        }
    }
    Carry([&, this] { window_.OnProgressStep(done, unit); });
}

void WindowBridge::OnProgressEnd(const char* endText, Colour colour) {
    ShowKeptStep();
    Carry([&, this] { window_.OnProgressEnd(endText, colour); });
}

void WindowBridge::OnConnected() {
    ShowKeptStep();
    Carry([this] { window_.OnConnected(); });
}

void WindowBridge::OnBusy() {
    ShowKeptStep();
    Carry([this] { window_.OnBusy(); });
}

void WindowBridge::OnWorkerEnded() {
    ShowKeptStep();
    Carry([this] { window_.OnWorkerEnded(); });
}

void WindowBridge::OnShowWarning(int stringId) {
    ShowKeptStep();
    Carry([this, stringId] { window_.OnShowWarning(stringId); });
}

void WindowBridge::OnRegionStart(int region, bool flash) {
    ShowKeptStep();
    Carry([this, region, flash] { window_.OnRegionStart(region, flash); });
}

// Unlike most events, this one and OnBootResult carry no held progress step first.
void WindowBridge::OnBootRomAnswered() {
    Carry([this] { window_.OnBootRomAnswered(); });
}

void WindowBridge::OnStepResult(const StepReport& step) {
    ShowKeptStep();
    // The report is passed by reference into the lambda, which outlives nothing: SendMessageW
    // waits for it.
    Carry([this, &step] { window_.OnStepResult(step); });
}

void WindowBridge::OnBootResult(int errorCode) {
    Carry([this, errorCode] { window_.OnBootResult(errorCode); });
}

void WindowBridge::OnJobResult(int errorCode) {
    ShowKeptStep();
    Carry([this, errorCode] { window_.OnJobResult(errorCode); });
}

void WindowBridge::OnLineSpeed(std::uint32_t bitsPerSecond) {
    ShowKeptStep();
    Carry([this, bitsPerSecond] { window_.OnLineSpeed(bitsPerSecond); });
}

void WindowBridge::OnLineLost() {
    ShowKeptStep();
    Carry([this] { window_.OnLineLost(); });
}

}  // namespace quorlan::winui
