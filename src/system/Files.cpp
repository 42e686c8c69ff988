// What the file seam builds from its calls alike on both systems.
#include "Files.h"

#include <cerrno>

namespace quorlan {

int ReadWholeFile(const std::string& path, std::string& content, std::size_t limit) {
    File file;
    if (const int e = file.OpenRead(path); e != 0)
        return e;
    std::string text;
    char buffer[65536];
    for (;;) {
        std::size_t got = 0;
        if (const int e = file.Read(buffer, sizeof buffer, got); e != 0)
            return e;
        if (got == 0)
            break;
        if (text.size() + got > limit)
            return EFBIG;
        text.append(buffer, got);
    }
    content = std::move(text);
    return 0;
}

}  // namespace quorlan
