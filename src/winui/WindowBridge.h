#pragma once
// The link's observer on the worker thread: carries every call over to the window's thread with
// SendMessage and returns once the window has run it, so the effect has taken place (and the
// serial-mode notice holds the worker until it is closed). A call made on the window's own thread
// runs directly.
//
// SendMessage never deadlocks here: the window's thread never waits for the worker (it asks for
// a stop and returns, and joins the worker only once it has ended), and every loop it runs, modal
// dialogs and message boxes included, takes sent messages. Progress steps are thinned out to what
// a person can see (ProgressPacer), with the newest one kept back carried before the next call of
// any other kind.
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "ProgressPacer.h"
#include "link/LinkObserver.h"

namespace quorlan::winui {

// The message that carries a call: lParam points to a std::function<void()>.
inline constexpr UINT WM_QUORLAN_CALL = WM_APP + 1;

class WindowBridge final : public LinkObserver {
public:
    // `window` takes the calls; `hwnd` is its window, made on the calling thread.
    WindowBridge(LinkObserver& window, HWND hwnd);

    // The window is going away: no further call is carried over.
    void Close() { closed_.store(true); }

    // Runs the call a WM_QUORLAN_CALL message carries (the window's procedure calls this).
    static void RunCarried(LPARAM lParam);

    void OnLog(const char* text, Colour colour) override;
    void OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                         std::uint32_t unit, Colour colour) override;
    void OnProgressStep(std::uint32_t done, std::uint32_t unit) override;
    void OnProgressEnd(const char* endText, Colour colour) override;
    void OnConnected() override;
    void OnBusy() override;
    void OnWorkerEnded() override;
    void OnShowWarning(int stringId) override;
    void OnRegionStart(int region, bool flash) override;
    void OnBootRomAnswered() override;
    void OnStepResult(const StepReport& step) override;
    void OnBootResult(int errorCode) override;
    void OnJobResult(int errorCode) override;
    void OnLineLost() override;
    void OnLineSpeed(std::uint32_t bitsPerSecond) override;

private:
    void Carry(const std::function<void()>& call);
    void ShowKeptStep();

    LinkObserver& window_;
    HWND hwnd_;
    DWORD thread_;
    std::atomic<bool> closed_{false};
    std::mutex pacerMutex_;
    ui::ProgressPacer pacer_;
};

}  // namespace quorlan::winui
