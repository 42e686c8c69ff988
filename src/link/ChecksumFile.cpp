#include "ChecksumFile.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "DumpFile.h"
#include "Sha256.h"
#include "system/Files.h"

namespace quorlan {
namespace {

// Returns true for an empty view; callers always pass exactly 64 characters.
bool IsHex(std::string_view s) {
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// The checksum the text gives for `name`, in lower case; empty when it gives none.
std::string FindSum(std::string_view text, const std::string& name) {
    // Lines are split on '\n', a last line without one is still read, and a trailing '\r' is
    // dropped so CRLF files parse too.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        bool escaped = false;
        // A leading backslash marks an escaped name, as Sha256SumLine writes it.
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
            // In an escaped name, "\n" becomes a line feed and a backslash before any other
            // character yields that character. A backslash at the very end is kept as is.
            if (escaped && raw[i] == '\\' && i + 1 < raw.size()) {
                lineName += raw[i + 1] == 'n' ? '\n' : raw[i + 1];
                ++i;
            } else {
                lineName += raw[i];
            }
        }
        // The first line whose name matches exactly, and case-sensitively, wins.
        if (lineName == name) {
            // Upper-case hex digits are lowered, so the returned sum is always in lower case
            // whatever the file used.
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
    File file;
    if (const int e = file.OpenRead(path); e != 0)
        return e;
    FileInfo st;
    if (const int e = file.Info(st); e != 0)
        return e;
    if (st.kind != FileKind::Regular)
        return st.kind == FileKind::Folder ? EISDIR : EINVAL;
    Sha256 hash;
    // The file is read in 64 KiB pieces until a read returns zero bytes; any read error is
    // returned at once as an errno.
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        std::size_t n = 0;
        if (const int e = file.Read(buffer.data(), buffer.size(), n); e != 0)
            return e;
        if (n == 0)
            break;
        hash.Update(buffer.data(), n);
    }
    hex = Sha256::Hex(hash.Finish());
    return 0;
}

}  // namespace

// sha256sum's rule: a name holding a backslash or a line feed is escaped, and its line begins
// with a backslash.
std::string Sha256SumLine(const std::string& hex, const std::string& name) {
    // Two spaces separate the sum and the name. For example, the name "a\b" is written as a
    // backslash, then the hex, then "  a\\b".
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
    FileInfo st;
    if (PathInfo(file, false, st) == 0 && st.kind == FileKind::Link) {
        DumpTarget resolved;
        ResolveDumpTarget(file, resolved);  // the path is wanted even if the file is refused
        if (!resolved.file.empty())
            candidates.push_back(resolved.Sum());
    }
    for (const std::string& candidate : candidates) {
        File sumFile;
        const int opened = sumFile.OpenRead(candidate);
        // A missing candidate moves on to the next one; any other open error ends the check with
        // state Unreadable and that errno.
        if (opened == ENOENT)
            continue;
        check.sumFile = candidate;
        // The state stays Unreadable unless a sum is found and hashed. When no line names the
        // file, it is returned with error 0 and an empty expected sum.
        check.state = SumState::Unreadable;
        if (opened != 0) {
            check.error = opened;
            return check;
        }
        // Only one read from offset 0, of at most 64 KiB, is made; a longer sum file is judged on
        // its first 64 KiB.
        std::string text(1 << 16, '\0');
        std::size_t n = 0;
        bool read = false;
        if (const int e = sumFile.Info(st); e != 0)
            check.error = e;
        else if (st.kind != FileKind::Regular)
            check.error = st.kind == FileKind::Folder ? EISDIR : EINVAL;
        else if (const int r = sumFile.ReadAt(0, text.data(), text.size(), n); r != 0)
            check.error = r;
        else
            read = true;
        sumFile.Close();
        if (!read)
            return check;
        text.resize(n);
        // The name in the file is relative to the .sha256's folder.
        const std::string named = candidate.substr(0, candidate.size() - 7);
        check.expected = FindSum(text, FileNameOf(named));
        if (check.expected.empty())
            return check;
        check.error = HashFile(file, check.actual);
        if (check.error != 0)
            return check;
        check.state = check.actual == check.expected ? SumState::Match : SumState::Mismatch;
        return check;
    }
    // No candidate existed: the default check is returned with sumFile empty.
    return check;
}

}  // namespace quorlan
