#pragma once
// The program's version record: the version from the build's project version, and the build
// date text shown beside it.
#include <string>

namespace quorlan {

// "1.0.5.5"
const char* VersionText();
// "Jul 13 2005"
const char* BuildDateText();
// "<program> 1.0.5.5 (built Jul 13 2005)", what --version prints.
std::string VersionLine(const std::string& program);

}  // namespace quorlan
