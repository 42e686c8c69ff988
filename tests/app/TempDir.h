/*
 * A scratch directory made with mkdtemp under the system temp folder, owned by one object, plus
 * helpers that read and write whole files in binary mode.
 */
#pragma once
// A scratch directory per test, removed with everything in it at the end.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace quorlan::test {

class TempDir {
public:
    // mkdtemp fills in XXXXXX inside the buffer itself, so a mutable string is needed. It throws
    // on failure so that no test runs without its directory.
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorlan-app-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    // Adds owner rights to the top directory first, so a test that made it read-only cannot block
    // the removal. Errors are ignored because a destructor must not throw.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // Copies are forbidden so that two objects never remove the same directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// An absent file reads as an empty string.
inline std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode with truncation keeps "\r\n" exactly as given.
inline void WriteAll(const std::string& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace quorlan::test
