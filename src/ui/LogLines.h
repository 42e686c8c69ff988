#pragma once
// The log view's lines: each one written with the time it came, in its colour, and the
// newest kept in sight.
#include <string_view>
#include <vector>

#include "ViewPacing.h"
#include "link/LinkObserver.h"

class QTextEdit;

namespace quorlan::ui {

// Appends `text` as one entry "[hh:mm:ss] text" in `colour` and scrolls to it. White space at
// both ends is dropped, and so is a text that is nothing else: then false, and the log is as
// it was.
bool AppendLogLine(QTextEdit* log, std::string_view text, Colour colour);
// Appends gathered lines as AppendLogLine does each, stamped with the time each came, in one
// insertion: one change of the view for all of them. Returns how many were written.
int AppendLogLines(QTextEdit* log, const std::vector<LogGather::Line>& lines);

}  // namespace quorlan::ui
