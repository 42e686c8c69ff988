#pragma once
// Files a front end writes for the user outside a job: the loader file chosen on a first start,
// copied into the working folder, and a saved log. Each is written whole into a temporary file
// beside its target and renamed over it, so a failure never leaves half a file.
#include <string>

namespace quorlan {

// Checks the loader file at `from` (a damaged or unreadable one is refused with the reason) and
// copies it to `to`. Returns "" on success, else one line that says what failed, in the current
// language.
std::string InstallLoaderFile(const std::string& from, const std::string& to);

// Replaces `path` with `text`, on the disk before it takes the name. Returns "" on success, else
// the system's reason.
std::string WriteWholeFile(const std::string& path, const std::string& text);

}  // namespace quorlan
