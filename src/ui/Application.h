#pragma once
// The program's start: the working folder, the language choice of the app core, then the main
// window run as a modal dialog; the program ends when that run ends.
#include "app/LaunchOptions.h"

namespace quorlan::ui {

// Needs a QApplication. With `options.userFolder` the program first makes the per-user folder
// its current directory (created when missing); when that fails a message box says why and the
// program ends with status 1. Returns the process exit status.
int RunApplication(const LaunchOptions& options = {});

}  // namespace quorlan::ui
