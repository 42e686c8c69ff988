#pragma once
// The program's icon, drawn in code so that no image file has to ship with the program.
#include <QIcon>

namespace quorlan::ui {

// A phone with a flash arrow, 32 by 32 pixels.
QIcon ProgramIcon();

}  // namespace quorlan::ui
