#pragma once
// A resource-only module (the language module Quorlan.lng) on Windows: loaded as data from the
// program's own folder and read with LoadStringW and the menu functions. Texts come out as UTF-8
// and the menu as the flat list of the menu description that TextTable.h lays out.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace quorlan::win32 {

// The folder of the running program file, ending in a backslash; empty when it cannot be had.
std::wstring ProgramFolder();

// Loads the module `fileName` from the program's folder as data: its entry point never runs,
// and neither the current folder (where the user keeps dumps) nor the search path is looked at.
// nullptr when it is missing or not a module. FreeLibrary releases it.
HMODULE LoadResourceModule(const std::wstring& fileName);

// One string of the module's string table; "" when it has none under `id`.
std::string LoadResourceString(HMODULE module, int id);

// Every string of the module's string table with its id, in id order.
std::vector<std::pair<int, std::string>> LoadResourceStrings(HMODULE module);

struct ResourceMenuItem {
    int kind;   // QUORLAN_MENU_POPUP, QUORLAN_MENU_COMMAND or QUORLAN_MENU_SEPARATOR
    int depth;  // 0: on the menu bar itself
    std::string text;
    int command;  // 0 for pop-ups and separators
};

// The menu resource `id` in the order of its items, pop-ups followed by their items; empty when
// the module has no such menu.
std::vector<ResourceMenuItem> LoadResourceMenu(HMODULE module, int id);

}  // namespace quorlan::win32
