#pragma once
// The checksum file beside a dump, "<file>.sha256", in the format `sha256sum -c` reads: writing
// its line, and checking a file against it before the file is flashed.
#include <string>

namespace quorlan {

// The line of `name` with its checksum `hex`, as sha256sum writes it: a name holding a backslash
// or a line feed is escaped, and its line then begins with a backslash.
std::string Sha256SumLine(const std::string& hex, const std::string& name);

// A flash file checked against the .sha256 beside it.
enum class SumState {
    Match,
    Mismatch,    // expected and actual both set
    None,        // no .sha256 beside the file
    Unreadable,  // the .sha256 or the file could not be read (error set), or the .sha256 holds
                 // no checksum of the file (error 0)
};
struct SumCheck {
    SumState state = SumState::None;
    std::string sumFile;   // the .sha256 looked at
    std::string expected;  // what it says
    std::string actual;    // what the file's bytes give
    int error = 0;
};
// Looks for "<file>.sha256"; for a symbolic link also beside the file it points to (where a dump
// through the link put it).
SumCheck CheckSha256File(const std::string& file);

}  // namespace quorlan
