#pragma once
// Cutting UTF-8 text by characters (code points) without ever splitting a multi-byte sequence.
#include <cstddef>
#include <string_view>

namespace quorlan {

// The number of bytes of the longest prefix of `text` that holds at most `maxCodePoints` code
// points and at most `maxBytes` bytes, ending on a sequence boundary. A lead byte takes as many
// continuation bytes as it announces; any other byte (a stray continuation byte too) counts as a
// code point of its own, so malformed input is still cut safely and never runs long.
std::size_t Utf8PrefixBytes(std::string_view text, std::size_t maxCodePoints,
                            std::size_t maxBytes = static_cast<std::size_t>(-1));

// The number of code points in `text`, counted the same way.
std::size_t Utf8Length(std::string_view text);

// Whether `text` is well-formed UTF-8 (no stray or missing continuation bytes, no overlong
// sequences, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace quorlan
