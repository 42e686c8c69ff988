/*
 * Ties a folder made by MakeTempFolder to the object's lifetime and lists what is in it; every
 * removal step takes an error_code, so the destructor does not throw.
 */
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quorlan::test {

TempDir::TempDir() : path_(MakeTempFolder()) {}

TempDir::~TempDir() {
    std::error_code ignored;
    // The add option only restores the owner's rights, so remove_all can enter and delete whatever
    // a test locked.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
        names.push_back(e.path().filename().string());
    }
    // directory_iterator gives no fixed order, so sorting keeps comparisons in tests stable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quorlan::test
