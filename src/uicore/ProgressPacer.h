#pragma once
// Thins the link's progress steps out to what a person can see. A transfer reports a step per
// block, hundreds a second on a fast line; the window shows at most one step in each interval
// (50 ms: 20 a second; longer while an accessibility bridge turns each one into events, see
// ViewPacing). A step that comes too soon is kept back, and the newest one kept is shown
// before whatever the link reports next (the end of the progress, a log line), so the count
// shown last is always the last one reported.
//
// No locking and no Qt: the bridge that uses it guards it and hands the steps over.
#include <cstdint>
#include <optional>

namespace quorlan::ui {

class ProgressPacer {
public:
    struct Step {
        std::uint32_t done = 0;
        std::uint32_t unit = 0;
    };
    static constexpr std::uint32_t kIntervalMs = 50;

    explicit ProgressPacer(std::uint32_t intervalMs = kIntervalMs) : intervalMs_(intervalMs) {}

    // A progress begins: its first step is shown at once.
    void Begin();
    // The interval from here on; a step kept back stays kept.
    void SetInterval(std::uint32_t intervalMs) { intervalMs_ = intervalMs; }
    std::uint32_t Interval() const { return intervalMs_; }
    // A step reported at `nowMs` (a millisecond tick, compared by unsigned difference): true when
    // it is to be shown now; otherwise it is kept back in place of any kept before.
    bool Offer(Step step, std::uint32_t nowMs);
    // The step kept back, if any, taken out: to be shown before what comes next.
    std::optional<Step> TakeKept();

private:
    std::uint32_t intervalMs_;
    bool shownAny_ = false;
    std::uint32_t lastShownMs_ = 0;
    std::optional<Step> kept_;
};

}  // namespace quorlan::ui
