#pragma once
// The program's own English string table and menu bar.
#include "TextTable.h"

namespace quorlan {

const QuorlanTextTable& EnglishTextTable();

}  // namespace quorlan
