/*
 * Keeps the state of a phone wait and decides which lines are due at a given time. Start resets
 * it, Due prints each line at most once and moves the repeat mark, and NextDueMs tells a timed
 * wait when Due next has something.
 */
#include "Waiting.h"

#include <algorithm>

#include "Words.h"
#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/LinkCodec.h"

namespace quorlan {

void PhoneWait::Start(std::int64_t nowMs, const std::string& port, const std::string& device) {
    active_ = true;
    startMs_ = nowMs;
    port_ = port;
    device_ = device;
    firstShown_ = hintShown_ = false;
    // The first repeat falls 30 s after the start.
    lastRepeatMs_ = nowMs;
}

std::string PhoneWait::WaitedText(std::int64_t nowMs) const {
    return FormatText(LoadText(TEXT_WAITING), {ClockWords((nowMs - startMs_) / 1000)});
}

std::string PhoneWait::AdviceText() const {
    return LoadText(TEXT_WAITING_DO, TEXT_CAPACITY_LONG);
}

std::string PhoneWait::HintText() const {
    return FormatText(LoadText(TEXT_WAITING_HINT, TEXT_CAPACITY_LONG), {port_, device_});
}

std::string PhoneWait::StatusText(std::int64_t nowMs) const {
    if (!active_)
        return {};
    const bool late = nowMs - startMs_ >= kHintAfterMs;
    return WaitedText(nowMs) + " — " + (late ? HintText() : AdviceText());
}

std::vector<std::string> PhoneWait::Due(std::int64_t nowMs, bool repeat) {
    std::vector<std::string> lines;
    if (!active_)
        return lines;
    // The first call shows the opening line, whatever the time.
    if (!firstShown_) {
        firstShown_ = true;
        lines.push_back(WaitedText(nowMs) + " — " + AdviceText());
    } else if (repeat && nowMs - lastRepeatMs_ >= kRepeatMs) {
        // Moves by whole periods, so late calls neither drift nor pile up: last 0, now 65000 moves
        // it to 60000, and the next repeat is due at 90000.
        lastRepeatMs_ += (nowMs - lastRepeatMs_) / kRepeatMs * kRepeatMs;
        lines.push_back(WaitedText(nowMs));
    }
    // Can come in the same call as a repeat line.
    if (!hintShown_ && nowMs - startMs_ >= kHintAfterMs) {
        hintShown_ = true;
        lines.push_back(HintText());
    }
    return lines;
}

std::int64_t PhoneWait::NextDueMs(bool repeat) const {
    if (!active_)
        return -1;
    // Already due: the opening line has not been shown.
    if (!firstShown_)
        return startMs_;
    // -1 also when the hint is shown and nothing repeats.
    std::int64_t next = hintShown_ ? -1 : startMs_ + kHintAfterMs;
    if (repeat) {
        const std::int64_t again = lastRepeatMs_ + kRepeatMs;
        next = next < 0 ? again : std::min(next, again);
    }
    return next;
}

}  // namespace quorlan
