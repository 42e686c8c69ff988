/*
 * Picks the pacing for the accessible case, remembers a control's last text so that unchanged text
 * is not set again, and queues log lines until the window takes them all at once.
 */
#include "ViewPacing.h"

#include <utility>

namespace quorlan::ui {

ViewPacing PacingFor(bool accessible) {
    if (!accessible)
        return {};
    ViewPacing p;
    p.stepIntervalMs = kAccessibleStepIntervalMs;
    p.statusWithSteps = false;
    p.logGatherMs = kAccessibleLogGatherMs;
    return p;
}

bool ShownText::Change(const std::string& text) {
    if (shown_ && *shown_ == text)
        return false;
    shown_ = text;
    return true;
}

bool LogGather::Add(std::string text, Colour colour, std::time_t at) {
    lines_.push_back({std::move(text), colour, at});
    // True only for the line that makes the queue non-empty, so the window starts one gather timer
    // per batch.
    return lines_.size() == 1;
}

std::vector<LogGather::Line> LogGather::Take() {
    return std::exchange(lines_, {});
}

}  // namespace quorlan::ui
