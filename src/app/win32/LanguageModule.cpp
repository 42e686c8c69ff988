// The language module on Windows: a resource-only DLL (a string table and menu 129), loaded as
// data from the program's own folder, never by its bare name: that search would begin in the
// current folder, where the user keeps dumps, and would run the entry point of any Quorlan.lng
// put there. Its texts are read once into a table of the layout the Linux module exports.
#include "LanguageModule.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Texts.h"
#include "win32/ResourceModule.h"

namespace quorlan {
namespace {

// A table and the texts it points into, kept for the rest of the run.
struct LoadedTable {
    std::vector<std::string> texts;
    std::vector<QuorlanTextEntry> entries;
    std::vector<std::string> menuTexts;
    std::vector<QuorlanMenuItem> menu;
    QuorlanTextTable table{};
};

}  // namespace

const QuorlanTextTable* LoadLanguageModuleTable() {
    static std::mutex mutex;
    static LoadedTable* loaded = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded != nullptr)
        return &loaded->table;
    const HMODULE module = win32::LoadResourceModule(L"Quorlan.lng");
    if (module == nullptr)
        return nullptr;
    auto strings = win32::LoadResourceStrings(module);
    auto menu = win32::LoadResourceMenu(module, MENU_MAIN);
    if (strings.empty()) {
        ::FreeLibrary(module);  // not a language module: nothing of it is used
        return nullptr;
    }
    auto table = std::make_unique<LoadedTable>();
    table->texts.reserve(strings.size());
    for (auto& [id, text] : strings)
        table->texts.push_back(std::move(text));
    for (std::size_t i = 0; i < strings.size(); ++i)
        table->entries.push_back({strings[i].first, table->texts[i].c_str()});
    table->menuTexts.reserve(menu.size());
    for (const auto& item : menu)
        table->menuTexts.push_back(item.text);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        table->menu.push_back(
            {menu[i].kind, menu[i].depth,
             menu[i].kind == QUORLAN_MENU_SEPARATOR ? nullptr : table->menuTexts[i].c_str(),
             menu[i].command});
    }
    table->table = {QUORLAN_TEXT_TABLE_LAYOUT, table->entries.data(),
                    table->entries.size(),     MENU_MAIN,
                    table->menu.data(),        table->menu.size()};
    // The table lives for the rest of the run, so a switch back to Russian loads nothing again;
    // the module stays mapped with it (its texts are copies, but it is freed only with the
    // process).
    loaded = table.release();
    return &loaded->table;
}

}  // namespace quorlan
