/*
 * Decides for each progress step whether to show it now or keep it as the single pending newest
 * step.
 */
#include "ProgressPacer.h"

namespace quorlan::ui {

void ProgressPacer::Begin() {
    shownAny_ = false;
    kept_.reset();
}

bool ProgressPacer::Offer(Step step, std::uint32_t nowMs) {
    // The cast lets the tick wrap: last 0xFFFFFFF0 and now 5 are 21 ms apart.
    if (shownAny_ && static_cast<std::uint32_t>(nowMs - lastShownMs_) < intervalMs_) {
        kept_ = step;
        return false;
    }
    shownAny_ = true;
    lastShownMs_ = nowMs;
    kept_.reset();
    return true;
}

std::optional<ProgressPacer::Step> ProgressPacer::TakeKept() {
    std::optional<Step> step = kept_;
    kept_.reset();
    return step;
}

}  // namespace quorlan::ui
