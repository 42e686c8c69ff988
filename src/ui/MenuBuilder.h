#pragma once
// The menu builder: fills a menu bar from a language module's menu description and connects
// each command to a handler.
#include <functional>
#include <vector>

#include "app/Texts.h"

class QAction;
class QMenuBar;
class QObject;

namespace quorlan::ui {

// Clears `bar` and fills it with `items`: a pop-up becomes a menu named "Popup_<text>", a
// command an action named "Menu<command>" with the property "command", which calls
// `onCommand(command)` when triggered. The connections live as long as `context`.
void BuildMenuBar(QMenuBar* bar, const std::vector<MenuItem>& items, QObject* context,
                  const std::function<void(int command)>& onCommand);

// The action of a command in a bar built above, or null when the menu lacks it.
QAction* FindMenuAction(QMenuBar* bar, int command);

}  // namespace quorlan::ui
