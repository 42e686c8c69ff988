#include "Utf8.h"

#include <cstdint>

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

namespace quorlan {

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;  // a continuation byte, an overlong lead (C0, C1) or past U+10FFFF
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

}  // namespace quorlan
