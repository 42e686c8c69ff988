#pragma once
// Whole files read and written in one call, byte for byte (no newline translation).
#include <string>
#include <string_view>

#include "Bytes.h"

namespace quorlan::test {

// The file's bytes (as bytes, or as a string); empty when it cannot be read.
Bytes ReadFile(const std::string& path);
std::string ReadText(const std::string& path);

// Creates or truncates the file; false when not every byte could be written.
bool WriteFile(const std::string& path, std::string_view data);
bool WriteFile(const std::string& path, const Bytes& data);

}  // namespace quorlan::test
