#include "Utf8.h"

namespace quorlan {
namespace {

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes of the character that starts at `at`: a lead byte with as many continuation bytes as
// it announces (and as follow). Any other byte, a stray continuation byte among them, is a
// character of its own, so malformed text can never make one character arbitrarily long.
std::size_t CharacterBytes(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t announced = 1;
    if ((lead & 0xE0) == 0xC0)
        announced = 2;
    else if ((lead & 0xF0) == 0xE0)
        announced = 3;
    else if ((lead & 0xF8) == 0xF0)
        announced = 4;
    std::size_t n = 1;
    while (n < announced && at + n < text.size() && IsContinuation(text[at + n]))
        ++n;
    return n;
}

}  // namespace

std::size_t Utf8PrefixBytes(std::string_view text, std::size_t maxCodePoints,
                            std::size_t maxBytes) {
    std::size_t end = 0;
    std::size_t count = 0;
    while (end < text.size() && count < maxCodePoints) {
        const std::size_t next = end + CharacterBytes(text, end);
        if (next > maxBytes)
            break;
        end = next;
        ++count;
    }
    return end;
}

std::size_t Utf8Length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += CharacterBytes(text, at))
        ++count;
    return count;
}

}  // namespace quorlan
