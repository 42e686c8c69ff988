#include "Profile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "Utf8.h"
#include "system/Environment.h"
#include "system/Files.h"

namespace quorlan {
namespace {

// Read-modify-write of one file must not interleave with another write from this process, or an
// update is lost. Other processes are not locked out: the rename keeps the file whole for them.
std::mutex& WriteMutex() {
    static std::mutex mutex;
    return mutex;
}

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The lines of the file without their "\n"; a "\r" before it stays part of the line.
std::vector<std::string_view> SplitLines(std::string_view content) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The section name when the line opens a section.
std::optional<std::string_view> SectionOf(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') {
        return std::nullopt;
    }
    std::size_t close = t.find(']');
    std::string_view name = close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
    return Trim(name);
}

struct Entry {
    std::string_view key;    // trimmed
    std::string_view value;  // trimmed
};

std::optional<Entry> EntryOf(std::string_view line) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return Entry{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// The file's text as UTF-8. A file that is no valid UTF-8 was written in the system's ANSI code
// page (by an older program on Windows, e.g. in 1251 with Cyrillic paths) and is read in it.
std::optional<std::string> ReadFile(const std::string& file) {
    std::string content;
    if (ReadWholeFile(file, content) != 0) {
        return std::nullopt;
    }
    if (!IsValidUtf8(content)) {
        content = FromAnsiCodePage(content);
    }
    return content;
}

// Where a key sits: the line of its entry, or where its section ends.
struct Location {
    std::optional<std::size_t> sectionLine;  // the "[Section]" line
    std::optional<std::size_t> keyLine;      // the "key=value" line
    std::size_t insertAfter = 0;             // last non-blank line of the section
};

Location Find(const std::vector<std::string_view>& lines, std::string_view section,
              std::string_view key) {
    Location loc;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionOf(lines[i])) {
            if (inSection) {
                break;  // the first section of that name ends here
            }
            if (SameName(*name, section)) {
                inSection = true;
                loc.sectionLine = i;
                loc.insertAfter = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (!Trim(lines[i]).empty()) {
            loc.insertAfter = i;
        }
        if (auto entry = EntryOf(lines[i]); entry && SameName(entry->key, key)) {
            loc.keyLine = i;
            break;
        }
    }
    return loc;
}

std::optional<std::string> LookUp(const std::string& file, std::string_view section,
                                  std::string_view key) {
    std::optional<std::string> content = ReadFile(file);
    if (!content) {
        return std::nullopt;
    }
    std::vector<std::string_view> lines = SplitLines(*content);
    Location loc = Find(lines, section, key);
    if (!loc.keyLine) {
        return std::nullopt;
    }
    std::string_view value = EntryOf(lines[*loc.keyLine])->value;
    // A NUL byte ends a text, as it would in a C string buffer.
    value = value.substr(0, value.find('\0'));
    return std::string(value);
}

bool HasLineBreak(std::string_view s) {
    return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos ||
           s.find('\0') != std::string_view::npos;
}

// The path that a write really replaces: a symbolic link is followed, so the link stays a link.
std::string WriteTarget(const std::string& file) {
    FileInfo st;
    if (PathInfo(file, false, st) == 0 && st.kind == FileKind::Link) {
        if (std::string real; CanonicalPath(file, real) == 0) {
            return real;
        }
    }
    return file;
}

// Replaces `file` by `content` through a temporary file in the same directory and a rename, so
// that readers see either the old or the new file, never a half-written one. The text is written
// as UTF-8, whatever code page the file was read in.
bool ReplaceFile(const std::string& file, std::string_view content) {
    std::string target = WriteTarget(file);
    std::string temp;
    File out;
    if (out.CreateUnique(target + ".", temp) != 0) {
        return false;
    }
    std::uint32_t mode = 0644;
    if (FileInfo st; PathInfo(target, true, st) == 0) {
        mode = st.mode;
    }
    bool ok =
        out.SetMode(mode) == 0 && out.Write(content.data(), content.size()) == 0 && out.Sync() == 0;
    ok = out.Close() == 0 && ok;
    if (ok && RenameOver(temp, target) == 0) {
        return true;
    }
    RemoveFile(temp);
    return false;
}

}  // namespace

int ProfileReadInt(const std::string& file, std::string_view section, std::string_view key,
                   int defaultValue) {
    std::optional<std::string> value = LookUp(file, section, key);
    if (!value || value->empty()) {
        return defaultValue;
    }
    std::string_view s = *value;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Accumulate as a negative number so INT_MIN fits; a number out of range is clamped.
    long long magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            break;
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) {
            magnitude = static_cast<long long>(INT_MAX) + 1;
        }
    }
    long long result = negative ? -magnitude : magnitude;
    if (result > INT_MAX) {
        result = INT_MAX;
    }
    return static_cast<int>(result);
}

std::string ProfileReadString(const std::string& file, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t capacity) {
    if (capacity == 0) {
        return {};
    }
    std::optional<std::string> value = LookUp(file, section, key);
    std::string_view text = value ? std::string_view(*value) : defaultValue;
    return std::string(text.substr(0, Utf8PrefixBytes(text, capacity - 1)));
}

bool ProfileWriteString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
    // A line break in any part would end the line early and plant further lines in the file;
    // "=" in a key and "]" in a section name would be read back as something else.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || Trim(key).empty() ||
        key.find('=') != std::string_view::npos || section.find(']') != std::string_view::npos ||
        Trim(key) != key || Trim(section) != section) {
        return false;
    }
    std::lock_guard<std::mutex> lock(WriteMutex());

    std::string content;
    {
        std::string target = WriteTarget(file);
        if (std::optional<std::string> old = ReadFile(target)) {
            content = std::move(*old);
        } else if (FileInfo st; PathInfo(target, true, st) == 0) {
            return false;  // there, but unreadable: never replace what could not be read
        }
    }
    // New lines follow the file's own line ends.
    std::size_t firstBreak = content.find('\n');
    const std::string_view eol =
        firstBreak != std::string::npos && firstBreak > 0 && content[firstBreak - 1] == '\r'
            ? "\r\n"
            : "\n";

    std::vector<std::string_view> lines = SplitLines(content);
    Location loc = Find(lines, section, key);
    bool endsWithBreak = !content.empty() && content.back() == '\n';

    std::string out;
    out.reserve(content.size() + section.size() + key.size() + value.size() + 8);
    auto emitLine = [&](std::string_view line, bool last) {
        out.append(line);
        if (!last || endsWithBreak) {
            out.append("\n");
        }
    };
    if (loc.keyLine) {
        std::size_t target = *loc.keyLine;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            bool last = i + 1 == lines.size();
            if (i != target) {
                emitLine(lines[i], last);
                continue;
            }
            // Keep the key as it is spelt in the file and the line's own end.
            std::string_view line = lines[i];
            std::string_view cr = (!line.empty() && line.back() == '\r') ? "\r" : "";
            std::string replaced = std::string(EntryOf(line)->key) + "=" + std::string(value);
            replaced.append(cr);
            emitLine(replaced, last);
        }
    } else if (loc.sectionLine) {
        std::string entry = std::string(key) + "=" + std::string(value);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i == loc.insertAfter) {
                // The new entry follows the section's last entry; the file then ends with a break.
                out.append(lines[i]).append("\n").append(entry);
                if (eol == "\r\n") {
                    out.append("\r");
                }
                out.append("\n");
                continue;
            }
            emitLine(lines[i], i + 1 == lines.size());
        }
    } else {
        out = content;
        if (!out.empty() && out.back() != '\n') {
            out.append(eol);
        }
        if (!out.empty()) {
            out.append(eol);  // a blank line between sections
        }
        out.append("[").append(section).append("]").append(eol);
        out.append(key).append("=").append(value).append(eol);
    }
    return ReplaceFile(file, out);
}

bool ProfileWriteInt(const std::string& file, std::string_view section, std::string_view key,
                     int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return ProfileWriteString(file, section, key, text);
}

}  // namespace quorlan
