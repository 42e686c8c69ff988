/*
 * Turns test data into byte vectors: hex text parsed two digits at a time, the raw characters of a
 * string, or a pseudo-random fill that repeats for the same seed.
 */
#include "Bytes.h"

namespace quorlan::test {

Bytes Hex(const std::string& hex) {
    Bytes out;
    // Stopping while fewer than two characters remain means a lone final digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

Bytes Str(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Pattern(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

}  // namespace quorlan::test
