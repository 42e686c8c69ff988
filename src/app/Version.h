#pragma once
// The program's version record: the version from the build's project version, and the build
// date text shown beside it.

namespace quorlan {

// "1.0.5.5"
const char* VersionText();
// "Jul 13 2005"
const char* BuildDateText();

}  // namespace quorlan
