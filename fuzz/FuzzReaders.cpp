// The response and text-line readers on whatever the phone sends.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "SerialLink.h"

using namespace quorlan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    auto line = std::make_shared<fuzz::Line>();
    // data[0] sets how many bytes each Pending lets in (1 to 32), data[1] picks the reader and
    // data[2] a size or token; the rest is the phone's input.
    line->chunk = 1 + data[0] % 32;
    line->in.assign(data + 3, data + size);
    fuzz::LinkOnLine fixture(line);
    fuzz::FuzzLink& link = fixture.link;
    switch (data[1] % 3) {
        case 0:
            while (!line->in.empty()) {
                const int r = link.ReadResponse();
                if (r < 0 || r > 255)
                    std::abort();
                // A result of 2 ends the loop even when input is left.
                if (r == 2)
                    break;
            }
            break;
        case 1: {
            const std::uint32_t max = 1 + data[2] % 200;
            // Two spare bytes beyond max are filled with 'x', so a missing terminator shows as no
            // zero anywhere in the buffer.
            std::vector<char> buffer(max + 2, 'x');
            std::uint32_t count = 0;
            while (!line->in.empty()) {
                const int r = link.ReadUntil(buffer.data(), max, '\r', &count, 2000);
                // The text is zero-terminated within the buffer on every return.
                if (std::memchr(buffer.data(), 0, buffer.size()) == nullptr || count > max + 1)
                    std::abort();
                if (r == 2)
                    break;
            }
            break;
        }
        default:
            // This is a single call, and data[2]'s low bit picks the token.
            link.WaitForToken(data[2] % 2 ? CMD_AT : CMD_AT_DOWNLOAD, '\r');
            break;
    }
    return 0;
}
