#pragma once
// The program's start: the language choice of the app core, then the main window run as a
// modal dialog; the program ends when that run ends.

namespace quorlan::ui {

// Needs a QApplication. Returns the process exit status.
int RunApplication();

}  // namespace quorlan::ui
