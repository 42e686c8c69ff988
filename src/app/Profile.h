#pragma once
// Profile (INI) files: "[Section]" lines open a section, "key=value" lines follow.
//
// Semantics every caller relies on:
//  - section and key names match without regard to case;
//  - an integer is the decimal number at the start of the value ("12abc" reads 12), the default
//    when the key is missing;
//  - a string is read into a buffer of `capacity` characters, so at most capacity - 1 characters
//    (code points, not bytes) arrive;
//  - writing creates the file, the section and the key as needed and replaces an existing value
//    in place, keeping every other line and the order; nothing is ever deleted;
//  - a write replaces the file atomically (temporary file, then rename).
#include <cstddef>
#include <string>
#include <string_view>

namespace quorlan {

inline constexpr std::size_t PROFILE_STRING_CAPACITY = 260;

int ProfileReadInt(const std::string& file, std::string_view section, std::string_view key,
                   int defaultValue);

std::string ProfileReadString(const std::string& file, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t capacity = PROFILE_STRING_CAPACITY);

// Returns false when the file could not be written; the old file is then left as it was.
bool ProfileWriteString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);

// Writes the value as "%d".
bool ProfileWriteInt(const std::string& file, std::string_view section, std::string_view key,
                     int value);

}  // namespace quorlan
