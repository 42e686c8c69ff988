#pragma once
// Cutting UTF-8 text by characters (code points) without ever splitting a multi-byte sequence.
#include <cstddef>
#include <string_view>

namespace quorlan {

// The number of bytes of the longest prefix of `text` that holds at most `maxCodePoints` code
// points and at most `maxBytes` bytes, ending on a sequence boundary. A byte that is not a
// continuation byte (10xxxxxx) starts a code point, so malformed input is still cut safely.
std::size_t Utf8PrefixBytes(std::string_view text, std::size_t maxCodePoints,
                            std::size_t maxBytes = static_cast<std::size_t>(-1));

// The number of code points in `text`, counted the same way.
std::size_t Utf8Length(std::string_view text);

}  // namespace quorlan
