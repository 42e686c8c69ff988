#pragma once
// The thread bridge between the link and the window: the link's observer, which carries every
// call made on the worker thread over to the window's thread and hands it to the window there.
//
// A call made on the window's own thread runs directly. A call from the worker is handed over
// through a std::mutex and a condition variable of the bridge (a queued RunHandedOver only wakes
// the window's thread), so the hand-over is visible to ThreadSanitizer, which cannot see inside
// the prebuilt Qt libraries. The worker waits until the call has run: when an observer call
// returns, its effect has taken place, and OnShowWarning holds the worker until the warning is
// closed. Every call passes here one at a time and in order, so this is also where progress
// steps are thinned out to what a person can see (ProgressPacer): a step that comes too soon
// after the last one shown is not carried; the newest such step is carried before the next call
// of any other kind, so the count shown when a progress ends is its last. Every other call is
// carried, in the order it was made.
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "ProgressPacer.h"
#include "link/LinkObserver.h"

namespace quorlan::ui {

class LinkBridge : public QObject, public LinkObserver {
    Q_OBJECT
public:
    // `window` takes the calls on the thread this bridge is made on; it must outlive the bridge
    // or Close() it first.
    explicit LinkBridge(LinkObserver& window, QObject* parent = nullptr);

    // The window is going away: no further call is carried over, and a worker waiting for its
    // call to run is let go (the call is dropped).
    void Close();
    // The least time between two progress steps carried over (any thread; ProgressPacer).
    void SetStepInterval(std::uint32_t intervalMs);

    // ---- LinkObserver (any thread). The boot's result is not carried: the window shows it
    //      through the log lines that come with it.
    void OnLog(const char* text, Colour colour) override;
    void OnProgressBegin(const char* startText, const char* caption, std::uint32_t total,
                         std::uint32_t unit, Colour colour) override;
    void OnProgressStep(std::uint32_t done, std::uint32_t unit) override;
    void OnProgressEnd(const char* endText, Colour colour) override;
    void OnConnected() override;
    void OnBusy() override;
    void OnWorkerEnded() override;
    void OnShowWarning(int stringId) override;
    // A job's regions and its end: the window runs a flash only after its backup succeeded.
    void OnStepResult(const StepReport& step) override;
    void OnJobResult(int errorCode) override;
    // What the window's progress and waiting lines follow: a region's transfer begins, the
    // phone's boot ROM has answered, the line has hung up, the line's speed is set.
    void OnRegionStart(int region, bool flash) override;
    void OnBootRomAnswered() override;
    void OnLineLost() override;
    void OnLineSpeed(std::uint32_t bitsPerSecond) override;

private slots:
    // Runs the call a worker thread has handed over (queued by OnWindowThread).
    void RunHandedOver();

private:
    template <class F>
    void OnWindowThread(F&& f);
    // Carries the step the pacer kept back, if any: before every call of another kind.
    void ShowKeptStep();

    LinkObserver& window_;
    // The call a worker thread waits on (null: none), and whether the window still takes calls.
    std::mutex handMutex_;
    std::condition_variable handChanged_;
    const std::function<void()>* handCall_ = nullptr;
    bool handClosed_ = false;
    // The progress steps: offered by whichever thread reports them.
    std::mutex pacerMutex_;
    ProgressPacer pacer_;
};

}  // namespace quorlan::ui
