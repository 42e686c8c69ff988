/*
 * Reads the string table and menu resources of a module mapped as data from the program's folder,
 * as UTF-8. String ids are found by enumerating RT_STRING blocks and trying every id each block
 * can hold, then sorted by id. A menu is walked depth-first into a flat list. In that list each
 * pop-up is followed by its items at depth + 1, in the order and kind values of QuorlanMenuItem.
 */
#include "win32/ResourceModule.h"

#include <algorithm>

#include "TextTable.h"
#include "system/Environment.h"
#include "system/win32/Wide.h"

namespace quorlan::win32 {
namespace {

BOOL CALLBACK AddStringBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR blocks) {
    // String tables come in blocks of 16 strings; block b holds the ids (b - 1) * 16 to b * 16 - 1.
    if (IS_INTRESOURCE(name))
        reinterpret_cast<std::vector<int>*>(blocks)->push_back(
            static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
    // Names that are not integers are skipped, and returning TRUE keeps the enumeration going.
    // Example: block 3 gives ids 32 to 47.
    return TRUE;
}

void AddMenuItems(HMENU menu, int depth, std::vector<ResourceMenuItem>& items) {
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        // After the call, info.cch holds the length of the text copied into this fixed buffer, and
        // that length bounds the view below.
        wchar_t text[512] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = sizeof text / sizeof text[0];
        if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info))
            continue;
        ResourceMenuItem item{};
        item.depth = depth;
        if ((info.fType & MFT_SEPARATOR) != 0) {
            item.kind = QUORLAN_MENU_SEPARATOR;
        } else {
            item.kind = info.hSubMenu != nullptr ? QUORLAN_MENU_POPUP : QUORLAN_MENU_COMMAND;
            item.text = Narrow(std::wstring_view(text, info.cch));
            item.command = info.hSubMenu != nullptr ? 0 : static_cast<int>(info.wID);
        }
        items.push_back(item);
        // Children are appended right after their pop-up, so the list stays in pre-order.
        if (info.hSubMenu != nullptr)
            AddMenuItems(info.hSubMenu, depth + 1, items);
    }
}

}  // namespace

std::wstring ProgramFolder() {
    const std::string program = ProgramFilePath();
    // The folder keeps its trailing separator, so the file name appends directly. A path with no
    // separator gives an empty folder and nothing is loaded.
    const auto slash = program.find_last_of("\\/");
    return slash == std::string::npos ? std::wstring() : Widen(program.substr(0, slash + 1));
}

HMODULE LoadResourceModule(const std::wstring& fileName) {
    const std::wstring folder = ProgramFolder();
    if (folder.empty())
        return nullptr;
    const std::wstring path = folder + fileName;
    return ::LoadLibraryExW(path.c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

std::string LoadResourceString(HMODULE module, int id) {
    if (id < 0 || id > 0xFFFF)
        return {};
    // With no buffer LoadStringW hands over the string in the resource itself, however long.
    const wchar_t* text = nullptr;
    const int n = ::LoadStringW(module, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    // With a zero buffer size, the returned count n bounds the text, not a terminator.
    return text != nullptr && n > 0 ? Narrow(std::wstring_view(text, static_cast<std::size_t>(n)))
                                    : std::string();
}

std::vector<std::pair<int, std::string>> LoadResourceStrings(HMODULE module) {
    std::vector<int> blocks;
    ::EnumResourceNamesW(module, MAKEINTRESOURCEW(6) /* RT_STRING */, AddStringBlock,
                         reinterpret_cast<LONG_PTR>(&blocks));
    std::vector<std::pair<int, std::string>> strings;
    for (int block : blocks) {
        for (int id = (block - 1) * 16; id < block * 16; ++id) {
            std::string text = LoadResourceString(module, id);
            // Ids with no text or an empty text are not listed, so Find reports them missing.
            if (!text.empty())
                strings.emplace_back(id, std::move(text));
        }
    }
    // Sorting puts the ids in ascending order across blocks.
    std::sort(strings.begin(), strings.end());
    return strings;
}

std::vector<ResourceMenuItem> LoadResourceMenu(HMODULE module, int id) {
    std::vector<ResourceMenuItem> items;
    HMENU menu = ::LoadMenuW(module, MAKEINTRESOURCEW(id));
    if (menu == nullptr)
        return items;
    // The item texts are copies, so the menu can be destroyed once it has been walked.
    AddMenuItems(menu, 0, items);
    ::DestroyMenu(menu);
    return items;
}

}  // namespace quorlan::win32
