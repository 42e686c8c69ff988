#pragma once
// How a window shows what changes by itself during a transfer, with and without an
// accessibility bridge. Without one, a change of a control costs a repaint, and the window shows
// up to 20 progress steps a second, the status line with each of them, and each log line as it
// comes. With one (a person using a screen reader), every change of a control also becomes an
// accessibility event that the desktop bus carries to the screen reader, which a person cannot
// follow at that pace anyway. So then:
//  - progress steps (the bar and its counter) are shown at most 4 times a second; the step
//    reported last is always shown before the progress ends (ProgressPacer's rule);
//  - the status line follows its once-a-second timer and the transfer's begin and end, not each
//    step;
//  - log lines that come within a tenth of a second of the first one unshown are written
//    together, as one insertion into the log view.
// A control's text is set only when it differs from what it shows (ShownText), with or without.
//
// No Qt and no Windows headers: both windows use it.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ProgressPacer.h"
#include "link/LinkObserver.h"

namespace quorlan::ui {

struct ViewPacing {
    std::uint32_t stepIntervalMs = ProgressPacer::kIntervalMs;  // between progress steps shown
    bool statusWithSteps = true;    // each progress step shown redraws the status line
    std::uint32_t logGatherMs = 0;  // log lines gathered into one insertion (0: each at once)
};

inline constexpr std::uint32_t kAccessibleStepIntervalMs = 250;
inline constexpr std::uint32_t kAccessibleLogGatherMs = 100;

// The pacing while an accessibility bridge is active (`accessible`), or not.
ViewPacing PacingFor(bool accessible);

// The text a control shows, so that it is set only when it changes.
class ShownText {
public:
    // True when `text` is not what the control shows: the caller sets it, and it counts as
    // shown from here on.
    bool Change(const std::string& text);
    // The control's text was set some other way (or the control made anew): the next Change
    // sets it whatever it is.
    void Forget() { shown_.reset(); }

private:
    std::optional<std::string> shown_;
};

// Log lines on their way into the log view while they are gathered: kept in order, every one of
// them, until the window writes them together.
class LogGather {
public:
    struct Line {
        std::string text;
        Colour colour = COLOUR_BLACK;
        std::time_t at = 0;  // when it came: its time stamp in the log
    };

    // Keeps a line that came at `at`. True when it is the first one kept since the last Take: the
    // window then writes the gathered lines after ViewPacing::logGatherMs (or sooner, before it
    // shows anything that must come after them).
    bool Add(std::string text, Colour colour, std::time_t at);
    // The lines kept, oldest first; none are kept afterwards.
    std::vector<Line> Take();
    bool Empty() const { return lines_.empty(); }

private:
    std::vector<Line> lines_;
};

}  // namespace quorlan::ui
