#pragma once
// The language module "Quorlan.lng" beside the program file, loaded by each system's own means
// (posix/LanguageModule.cpp: a shared library through dlopen; win32/LanguageModule.cpp: a
// resource-only DLL loaded as data, its string table and menu 129 read with LoadStringW and the
// menu functions). Either way its texts arrive in the table layout of TextTable.h.
#include "TextTable.h"

namespace quorlan {

// The module's table; nullptr when the module is missing or is not a language module of ours.
// A table once had stays for the rest of the run.
const QuorlanTextTable* LoadLanguageModuleTable();

// Whether a table can be read at all (layout version, counts, pointers).
bool TextTableIsUsable(const QuorlanTextTable& table);

}  // namespace quorlan
