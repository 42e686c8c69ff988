#include "Utf8.h"

namespace quorlan {
namespace {

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::size_t Utf8PrefixBytes(std::string_view text, std::size_t maxCodePoints,
                            std::size_t maxBytes) {
    std::size_t end = 0;
    std::size_t count = 0;
    while (end < text.size() && count < maxCodePoints) {
        std::size_t next = end + 1;
        while (next < text.size() && IsContinuation(text[next])) {
            ++next;
        }
        if (next > maxBytes) {
            break;
        }
        end = next;
        ++count;
    }
    return end;
}

std::size_t Utf8Length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A stray continuation byte at the very start counts as a code point of its own, as the
        // cutting above treats it.
        if (i == 0 || !IsContinuation(text[i])) {
            ++count;
        }
    }
    return count;
}

}  // namespace quorlan
