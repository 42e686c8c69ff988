#pragma once
// A scratch directory per test, removed with everything in it when the object goes.
#include <filesystem>
#include <string>
#include <vector>

namespace quorlan::test {

// A fresh, empty folder for one test under the system's temporary folder, named
// quorlan-test-XXXXXX; throws std::runtime_error when it cannot be made. One side per system
// (posix/TempFolder.cpp: mkdtemp, private to the user; win32/TempFolder.cpp).
std::string MakeTempFolder();

class TempDir {
public:
    // Makes a fresh directory under TMPDIR (or /tmp); throws std::runtime_error when it cannot.
    TempDir();
    // Gives the owner back full rights first, so a test that took them away still leaves nothing.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of `name` inside the directory; `dir / name` says the same.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string operator/(const std::string& name) const { return File(name); }
    // The names of the entries in the directory, sorted.
    std::vector<std::string> Entries() const;

private:
    std::filesystem::path path_;
};

}  // namespace quorlan::test
