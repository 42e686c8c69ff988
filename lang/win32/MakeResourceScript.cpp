// Writes a string table and menu 129 as a resource script from one of the program's tables, so
// the Linux programs and the Windows ones hold the same texts and menus. Built for and run on the
// build machine:
//   MakeResourceScript OUT.rc            the Russian table, for the language module Quorlan.lng
//   MakeResourceScript --english OUT.rc  the English table, for the window's own resources
//
// The script is plain ASCII: every other character is written as a \x escape of its UTF-16
// code unit, so windres needs no code page to read it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "EnglishTexts.h"
#include "TextTable.h"

extern "C" const QuorlanTextTable quorlan_text_table;

namespace {

// Decodes one UTF-8 sequence at `s`, advancing it; a malformed byte stops the program: the table
// must be valid UTF-8.
bool NextCodePoint(const char*& s, std::uint32_t& cp) {
    const auto b = static_cast<unsigned char>(*s);
    int more = 0;
    if (b < 0x80) {
        cp = b;
    } else if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F;
        more = 1;
    } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F;
        more = 2;
    } else if ((b & 0xF8) == 0xF0) {
        cp = b & 0x07;
        more = 3;
    } else {
        return false;
    }
    ++s;
    for (; more > 0; --more, ++s) {
        const auto c = static_cast<unsigned char>(*s);
        if ((c & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    return true;
}

// The text as a wide string literal of the resource compiler.
bool Literal(const char* text, std::string& out) {
    out = "L\"";
    char escape[16];
    for (const char* s = text; *s != '\0';) {
        std::uint32_t cp = 0;
        if (!NextCodePoint(s, cp))
            return false;
        if (cp == '"') {
            out += "\"\"";  // a quote inside a resource string is written twice
        } else if (cp == '\\') {
            out += "\\\\";
        } else if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            // Always four digits: the compiler takes at most four, so a digit that follows is text.
            std::snprintf(escape, sizeof escape, "\\x%04X", static_cast<unsigned>(cp));
            out += escape;
        } else {
            cp -= 0x10000;
            std::snprintf(escape, sizeof escape, "\\x%04X\\x%04X",
                          static_cast<unsigned>(0xD800 + (cp >> 10)),
                          static_cast<unsigned>(0xDC00 + (cp & 0x3FF)));
            out += escape;
        }
    }
    out += '"';
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool english = argc == 3 && std::string(argv[1]) == "--english";
    if (argc != 2 && !english) {
        std::fprintf(stderr, "usage: %s [--english] OUT.rc\n", argv[0]);
        return 2;
    }
    const char* out = argv[argc - 1];
    const QuorlanTextTable& table = english ? quorlan::EnglishTextTable() : quorlan_text_table;
    std::string rc =
        english ? "// Generated at build time from src/app/EnglishTexts.cpp; do not edit.\n"
                  "LANGUAGE 0x09, 0x01  // English (United States)\n\n"
                : "// Generated at build time from lang/RussianTexts.cpp; do not edit.\n"
                  "LANGUAGE 0x19, 0x01  // Russian (Russia)\n\n";
    rc += "STRINGTABLE\nBEGIN\n";
    std::string literal;
    for (std::size_t i = 0; i < table.textCount; ++i) {
        const QuorlanTextEntry& e = table.texts[i];
        if (!Literal(e.text, literal)) {
            std::fprintf(stderr, "%s: text %d is not valid UTF-8\n", argv[0], e.id);
            return 1;
        }
        rc += "    " + std::to_string(e.id) + ", " + literal + "\n";
    }
    rc += "END\n\n" + std::to_string(table.menuId) + " MENU\nBEGIN\n";
    int depth = 0;  // of the items now being written
    auto indent = [](int d) { return std::string(static_cast<std::size_t>(4 * (d + 1)), ' '); };
    for (std::size_t i = 0; i < table.menuCount; ++i) {
        const QuorlanMenuItem& m = table.menu[i];
        if (m.depth > depth || m.depth < 0) {
            std::fprintf(stderr, "%s: menu item %zu skips a level\n", argv[0], i);
            return 1;
        }
        for (; depth > m.depth; --depth)
            rc += indent(depth - 1) + "END\n";
        const char* text = m.text != nullptr ? m.text : "";
        if (m.kind != QUORLAN_MENU_SEPARATOR && !Literal(text, literal)) {
            std::fprintf(stderr, "%s: menu item %zu is not valid UTF-8\n", argv[0], i);
            return 1;
        }
        switch (m.kind) {
            case QUORLAN_MENU_POPUP:
                rc += indent(depth) + "POPUP " + literal + "\n" + indent(depth) + "BEGIN\n";
                ++depth;
                break;
            case QUORLAN_MENU_COMMAND:
                rc +=
                    indent(depth) + "MENUITEM " + literal + ", " + std::to_string(m.command) + "\n";
                break;
            case QUORLAN_MENU_SEPARATOR:
                rc += indent(depth) + "MENUITEM SEPARATOR\n";
                break;
            default:
                std::fprintf(stderr, "%s: menu item %zu has kind %d\n", argv[0], i, m.kind);
                return 1;
        }
    }
    for (; depth > 0; --depth)
        rc += indent(depth - 1) + "END\n";
    rc += "END\n";

    std::FILE* f = std::fopen(out, "wb");
    if (f == nullptr || std::fwrite(rc.data(), 1, rc.size(), f) != rc.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], out);
        return 1;
    }
    return 0;
}
