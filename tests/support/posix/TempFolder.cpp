/*
 * Has mkdtemp fill in the X's of a quorlan-test-XXXXXX pattern under the system temporary folder,
 * which creates the folder, and returns the finished path.
 */
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "TempDir.h"

namespace quorlan::test {

std::string MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlan-test-XXXXXX").string();
    // mkdtemp writes into the string's own buffer, so on success pattern holds the name that was
    // created.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    return pattern;
}

}  // namespace quorlan::test
