#include "ChecksumFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "DumpFile.h"
#include "Sha256.h"

namespace quorlan {
namespace {

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsHex(std::string_view s) {
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// The checksum the text gives for `name`, in lower case; empty when it gives none.
std::string FindSum(std::string_view text, const std::string& name) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        bool escaped = false;
        if (!line.empty() && line.front() == '\\') {
            escaped = true;
            line.remove_prefix(1);
        }
        // "<64 hex> <' ' or '*'><name>"
        if (line.size() < 66 || !IsHex(line.substr(0, 64)) || line[64] != ' ' ||
            (line[65] != ' ' && line[65] != '*')) {
            continue;
        }
        std::string lineName;
        const std::string_view raw = line.substr(66);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (escaped && raw[i] == '\\' && i + 1 < raw.size()) {
                lineName += raw[i + 1] == 'n' ? '\n' : raw[i + 1];
                ++i;
            } else {
                lineName += raw[i];
            }
        }
        if (lineName == name) {
            std::string hex(line.substr(0, 64));
            for (char& c : hex) {
                if (c >= 'A' && c <= 'F')
                    c = static_cast<char>(c - 'A' + 'a');
            }
            return hex;
        }
    }
    return {};
}

// The checksum of a whole file, or an errno.
int HashFile(const std::string& path, std::string& hex) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    int e = 0;
    if (::fstat(fd, &st) != 0)
        e = errno;
    else if (!S_ISREG(st.st_mode))
        e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (e != 0) {
        ::close(fd);
        return e;
    }
    Sha256 hash;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return e;
        }
        if (n == 0)
            break;
        hash.Update(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    hex = Sha256::Hex(hash.Finish());
    return 0;
}

}  // namespace

// sha256sum's rule: a name holding a backslash or a line feed is escaped, and its line begins
// with a backslash.
std::string Sha256SumLine(const std::string& hex, const std::string& name) {
    if (name.find_first_of("\\\n") == std::string::npos)
        return hex + "  " + name + "\n";
    std::string escaped;
    for (char c : name) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return "\\" + hex + "  " + escaped + "\n";
}

SumCheck CheckSha256File(const std::string& file) {
    SumCheck check;
    std::vector<std::string> candidates{file + ".sha256"};
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        DumpTarget resolved;
        ResolveDumpTarget(file, resolved);  // the path is wanted even if the file is refused
        if (!resolved.file.empty())
            candidates.push_back(resolved.Sum());
    }
    for (const std::string& candidate : candidates) {
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            continue;
        check.sumFile = candidate;
        check.state = SumState::Unreadable;
        if (fd < 0) {
            check.error = errno;
            return check;
        }
        std::string text(1 << 16, '\0');
        ssize_t n = -1;
        if (::fstat(fd, &st) != 0)
            check.error = errno;
        else if (!S_ISREG(st.st_mode))
            check.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        else if ((n = ::pread(fd, text.data(), text.size(), 0)) < 0)
            check.error = errno;
        ::close(fd);
        if (n < 0)
            return check;
        text.resize(static_cast<std::size_t>(n));
        // The name in the file is relative to the .sha256's folder.
        const std::string named = candidate.substr(0, candidate.size() - 7);
        check.expected = FindSum(text, BaseName(named));
        if (check.expected.empty())
            return check;
        check.error = HashFile(file, check.actual);
        if (check.error != 0)
            return check;
        check.state = check.actual == check.expected ? SumState::Match : SumState::Mismatch;
        return check;
    }
    return check;
}

}  // namespace quorlan
