#pragma once
// The log: a RichEdit control of time-stamped lines in the link's colours.
#include <windows.h>

#include <string>
#include <string_view>

#include "link/LinkObserver.h"

namespace quorlan::winui {

// Makes the control ready for a long log (RichEdit's default limit is 32 K characters).
void PrepareLogView(HWND log);

// Appends "[%H:%M:%S] " and the trimmed text in `colour` as a line of its own. Nothing for a text
// that is empty or white space only (false). The line goes in at the end whatever the user has
// selected: the selection stays as it was, and so does a view scrolled back to read; only a view
// that showed the end follows the new line.
bool AppendLogLine(HWND log, std::string_view text, Colour colour);

// The whole log as UTF-8, one line per line ("\r\n" between them).
std::string LogText(HWND log);

void ClearLogView(HWND log);

}  // namespace quorlan::winui
