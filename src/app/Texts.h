#pragma once
// The texts of the user interface: a TextModule holds one language's string table (id → UTF-8
// text) and its menu bar. The English module is built into the program; the Russian one comes
// from the language module "Quorlan.lng", loaded beside the program file.
//
// LoadText may run on any thread: the current module is an atomic pointer, and modules are never
// destroyed or unloaded once made.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "TextTable.h"

namespace quorlan {

inline constexpr int LANGUAGE_UNSET = -1;
inline constexpr int LANGUAGE_ENGLISH = 0;
inline constexpr int LANGUAGE_RUSSIAN = 1251;

inline constexpr int MENU_MAIN = 129;
// Command numbers of the menu bar.
inline constexpr int MENU_EXIT = 32774;
inline constexpr int MENU_OPTIONS = 32771;
inline constexpr int MENU_LANGUAGE_ENGLISH = 32785;
inline constexpr int MENU_LANGUAGE_RUSSIAN = 32779;
inline constexpr int MENU_ABOUT = 32772;

// The usual fetch capacities, in characters including the terminating zero.
inline constexpr std::size_t TEXT_CAPACITY = 255;
inline constexpr std::size_t TEXT_CAPACITY_LONG = 1024;

// The language module's file name, looked up beside the program file.
inline constexpr const char* LANGUAGE_MODULE_FILE = "Quorlan.lng";

enum class MenuItemKind { Popup, Command, Separator };

// One item of a menu as a tree: a pop-up holds its items in `children`.
struct MenuItem {
    MenuItemKind kind = MenuItemKind::Command;
    std::string text;  // empty for a separator
    int command = 0;   // 0 for a pop-up and a separator
    std::vector<MenuItem> children;
};

class TextModule {
public:
    // Wraps a table that outlives the module (a static table or one in a loaded library).
    // `name` tells the modules apart in tests and messages ("English", or the library's file).
    TextModule(const QuorlanTextTable& table, std::string name);

    // The text with this id, or nullptr when the module lacks it.
    const char* Find(int id) const;
    // The menu with this number as a tree; empty when the module lacks it.
    std::vector<MenuItem> Menu(int menuId = MENU_MAIN) const;
    // Every id the module holds, in ascending order.
    std::vector<int> Ids() const;

    const std::string& Name() const { return name_; }
    const QuorlanTextTable& Table() const { return *table_; }

private:
    const QuorlanTextTable* table_;
    std::string name_;
    std::vector<std::size_t> byId_;  // indexes into the table's texts, sorted by id
};

// The program's own English module; always available.
const TextModule& EnglishTextModule();

// Makes the module of this language current and returns it. Only exactly 1251 loads the
// language module (by the bare name "Quorlan.lng"); when that fails the current module becomes
// none (nullptr is returned), without a message. Every other code selects the English module.
// A module once loaded stays loaded; choosing Russian again loads it again.
const TextModule* SelectTextModule(int languageCode);

// The current module as it is, which may be none (nullptr).
const TextModule* CurrentTextModule();

// Sets the current module (nullptr: none). Start-up uses it to begin with none; tests use it
// to put a module of their own in place.
void SetCurrentTextModule(const TextModule* module);

// The number of bytes a buffer needs to hold any text of `capacity` characters (4 bytes per
// character, plus the zero).
constexpr std::size_t TextBufferBytes(std::size_t capacity) {
    return capacity == 0 ? 0 : (capacity - 1) * 4 + 1;
}

// Copies the text with this id from the current module into `buffer`, zero-terminated. The
// capacity counts characters (code points) including the terminating zero: a longer text is cut
// to capacity - 1 characters, never inside a UTF-8 sequence. An id the module lacks gives an
// empty text. Before the lookup, a current module of none is replaced, for good, by the English
// one. `buffer` must hold TextBufferBytes(capacity) bytes. Returns the characters copied.
std::size_t LoadText(int id, char* buffer, std::size_t capacity);

// The same with the buffer's size in bytes given as well: the text is also cut (on a character
// boundary) to fit `bufferBytes` including the zero.
std::size_t LoadText(int id, char* buffer, std::size_t capacity, std::size_t bufferBytes);

// The text as a string, cut in the same way.
std::string LoadText(int id, std::size_t capacity = TEXT_CAPACITY);

}  // namespace quorlan
