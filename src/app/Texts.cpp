/*
 * Keeps one process-wide current text module and answers text and menu lookups from it. The
 * current module is an atomic pointer that is either null or points at a module that is never
 * freed. A TextModule borrows a QuorlanTextTable and indexes its non-null texts by id once, when
 * it is built. Find then answers by binary search, and Menu rebuilds the flat item list into a
 * tree. SelectTextModule picks the built-in English module or wraps the table
 * LoadLanguageModuleTable returns, and stores the result, which may be null. LoadText first swaps
 * a null current module for English, then copies the text cut to whole UTF-8 characters.
 */
#include "Texts.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "EnglishTexts.h"
#include "LanguageModule.h"
#include "Utf8.h"

namespace quorlan {
namespace {

// A module table larger than this is taken for a broken file, not read.
constexpr std::size_t MAX_TABLE_ENTRIES = 100000;

// Null means no module is chosen: LoadText replaces null with English, while CurrentTextModule
// reports it as is. Release stores pair with acquire loads, so a reader sees a fully built module.
std::atomic<const TextModule*> g_current{nullptr};

// Modules made from loaded libraries. They are never destroyed (another thread may be reading
// one), so the list is allocated once and kept; the same table gives the same module.
const TextModule* ModuleForLibraryTable(const QuorlanTextTable& table) {
    static std::mutex mutex;
    // The list is heap-allocated and never freed, so the modules outlive static destruction. The
    // unique_ptr keeps each module's address fixed while the vector grows.
    static auto* modules = new std::vector<std::unique_ptr<TextModule>>();
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& module : *modules) {
        // Modules are matched by table address, so a table the loader returns again reuses its
        // module instead of adding another.
        if (&module->Table() == &table) {
            return module.get();
        }
    }
    modules->push_back(std::make_unique<TextModule>(table, LANGUAGE_MODULE_FILE));
    return modules->back().get();
}

const TextModule* LoadLanguageModule() {
    const QuorlanTextTable* table = LoadLanguageModuleTable();
    return table != nullptr ? ModuleForLibraryTable(*table) : nullptr;
}

// Returns the current module, or installs English when none is set. The compare-exchange only
// replaces null, so when it fails, `module` already holds the non-null module another thread
// stored.
const TextModule& CurrentOrEnglish() {
    const TextModule* module = g_current.load(std::memory_order_acquire);
    if (module == nullptr) {
        const TextModule* english = &EnglishTextModule();
        // A module set meanwhile by another thread wins.
        if (g_current.compare_exchange_strong(module, english, std::memory_order_acq_rel)) {
            module = english;
        }
    }
    return *module;
}

}  // namespace

// A table is used only if its layout matches and each count is zero or backed by a non-null array
// of at most 100000 entries. Otherwise the module holds no texts and no menu.
bool TextTableIsUsable(const QuorlanTextTable& table) {
    return table.layoutVersion == QUORLAN_TEXT_TABLE_LAYOUT &&
           (table.textCount == 0 || table.texts != nullptr) &&
           (table.menuCount == 0 || table.menu != nullptr) &&
           table.textCount <= MAX_TABLE_ENTRIES && table.menuCount <= MAX_TABLE_ENTRIES;
}

TextModule::TextModule(const QuorlanTextTable& table, std::string name)
    : table_(&table), name_(std::move(name)) {
    // An unusable table leaves byId_ empty, so Find always returns nullptr and Ids is empty.
    if (!TextTableIsUsable(table)) {
        return;
    }
    byId_.reserve(table.textCount);
    for (std::size_t i = 0; i < table.textCount; ++i) {
        // Entries with a null text are left out, so their ids count as missing.
        if (table.texts[i].text != nullptr) {
            byId_.push_back(i);
        }
    }
    // Stable, so the first of two entries with one id is the one found.
    std::stable_sort(byId_.begin(), byId_.end(), [&](std::size_t a, std::size_t b) {
        return table.texts[a].id < table.texts[b].id;
    });
}

const char* TextModule::Find(int id) const {
    // lower_bound finds the first index whose id is not below `id`. The stable sort makes that
    // index the earliest table entry with that id.
    auto it = std::lower_bound(byId_.begin(), byId_.end(), id, [&](std::size_t index, int value) {
        return table_->texts[index].id < value;
    });
    if (it == byId_.end() || table_->texts[*it].id != id) {
        return nullptr;
    }
    return table_->texts[*it].text;
}

std::vector<int> TextModule::Ids() const {
    std::vector<int> ids;
    for (std::size_t index : byId_) {
        int id = table_->texts[index].id;
        // Equal ids sit next to each other in byId_, so comparing with the last id pushed drops
        // duplicates.
        if (ids.empty() || ids.back() != id) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::vector<MenuItem> TextModule::Menu(int menuId) const {
    std::vector<MenuItem> bar;
    // The table is checked again here, because an empty byId_ says nothing about the menu fields.
    if (!TextTableIsUsable(*table_) || table_->menuId != menuId) {
        return bar;
    }
    // levels[d] receives the items of depth d: the bar, then the children of the open pop-ups.
    std::vector<std::vector<MenuItem>*> levels{&bar};
    for (std::size_t i = 0; i < table_->menuCount; ++i) {
        const QuorlanMenuItem& raw = table_->menu[i];
        // An item deeper than the open pop-ups allow is dropped: an item at depth 2 right after a
        // depth-0 command finds only levels[0].
        if (raw.depth < 0 || static_cast<std::size_t>(raw.depth) >= levels.size()) {
            continue;  // an item without a pop-up to hold it
        }
        // Truncating to depth + 1 closes deeper pop-ups. Example: Popup at 0, Command at 1, Popup
        // at 0; the third item cuts levels back to the bar and lands there as a sibling. The
        // truncation also drops every pointer that could point into this level's items before the
        // push below reallocates them.
        levels.resize(static_cast<std::size_t>(raw.depth) + 1);
        MenuItem item;
        switch (raw.kind) {
            case QUORLAN_MENU_POPUP:
                item.kind = MenuItemKind::Popup;
                break;
            case QUORLAN_MENU_COMMAND:
                item.kind = MenuItemKind::Command;
                item.command = raw.command;
                break;
            case QUORLAN_MENU_SEPARATOR:
                item.kind = MenuItemKind::Separator;
                break;
            default:
                // An unknown kind is skipped, though the resize above has already closed any
                // deeper pop-ups.
                continue;
        }
        // A null text leaves the default empty string.
        if (item.kind != MenuItemKind::Separator && raw.text != nullptr) {
            item.text = raw.text;
        }
        std::vector<MenuItem>& level = *levels.back();
        level.push_back(std::move(item));
        if (level.back().kind == MenuItemKind::Popup) {
            // The pop-up just pushed opens the next level; its children receive the following
            // items at depth + 1.
            levels.push_back(&level.back().children);
        }
    }
    return bar;
}

const TextModule& EnglishTextModule() {
    // Never destroyed: a worker thread may still fetch a text while the program ends.
    static const TextModule* english = new TextModule(EnglishTextTable(), "English");
    return *english;
}

const TextModule* SelectTextModule(int languageCode) {
    const TextModule* module =
        languageCode == LANGUAGE_RUSSIAN ? LoadLanguageModule() : &EnglishTextModule();
    // A failed load stores nullptr here, so the next LoadText falls back to English and makes it
    // current.
    g_current.store(module, std::memory_order_release);
    return module;
}

const TextModule* CurrentTextModule() {
    return g_current.load(std::memory_order_acquire);
}

void SetCurrentTextModule(const TextModule* module) {
    g_current.store(module, std::memory_order_release);
}

// Returns the number of code points copied. The text is cut to capacity - 1 characters and
// bufferBytes - 1 bytes, which leaves room for the zero.
std::size_t LoadText(int id, char* buffer, std::size_t capacity, std::size_t bufferBytes) {
    // This runs before the argument checks, so even a call with no buffer installs English when no
    // module is current.
    const TextModule& module = CurrentOrEnglish();
    if (buffer == nullptr || capacity == 0 || bufferBytes == 0) {
        return 0;
    }
    const char* found = module.Find(id);
    std::string_view text = found != nullptr ? found : "";
    // Example: a text of 4 two-byte characters with capacity 4 and bufferBytes 13 keeps 3
    // characters (6 bytes) and returns 3.
    std::size_t bytes = Utf8PrefixBytes(text, capacity - 1, bufferBytes - 1);
    std::memcpy(buffer, text.data(), bytes);
    buffer[bytes] = '\0';
    return Utf8Length(text.substr(0, bytes));
}

std::size_t LoadText(int id, char* buffer, std::size_t capacity) {
    // TextBufferBytes allows 4 bytes per character, so only the character limit cuts here:
    // capacity 255 gives 1017 bytes.
    return LoadText(id, buffer, capacity, TextBufferBytes(capacity));
}

std::string LoadText(int id, std::size_t capacity) {
    const TextModule& module = CurrentOrEnglish();
    if (capacity == 0) {
        return {};
    }
    const char* found = module.Find(id);
    std::string_view text = found != nullptr ? found : "";
    // There is no byte limit, so only the character count cuts; capacity 1 gives an empty string.
    return std::string(text.substr(0, Utf8PrefixBytes(text, capacity - 1)));
}

}  // namespace quorlan
