#pragma once
// Byte strings for tests: written as hex, taken from text, or a repeatable pseudo-random pattern.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorlan::test {

using Bytes = std::vector<std::uint8_t>;

// "05 31 18" -> {0x05, 0x31, 0x18}; spaces between bytes are optional.
Bytes Hex(const std::string& hex);
// The characters of `text` as bytes.
Bytes Str(const std::string& text);
// `n` bytes that look random and are the same for the same seed.
Bytes Pattern(std::size_t n, std::uint32_t seed);

}  // namespace quorlan::test
