// The Windows language module Quorlan.lng (built beside this program) against the Russian table
// it is generated from, which this program holds too: the same texts under the same ids, and the
// same menu, read as the program reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TextTable.h"
#include "win32/ResourceModule.h"

extern "C" const QuorlanTextTable quorlan_text_table;

namespace quorlan::win32 {
namespace {

class LanguageModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadResourceModule(L"Quorlan.lng");
        ASSERT_NE(module_, nullptr)
            << "Quorlan.lng beside the program did not load: " << ::GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr)
            ::FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
};

TEST_F(LanguageModuleTest, HoldsEveryRussianTextAndNoOther) {
    const QuorlanTextTable& table = quorlan_text_table;
    ASSERT_GT(table.textCount, 0u);
    std::vector<std::pair<int, std::string>> expected;
    for (std::size_t i = 0; i < table.textCount; ++i) {
        const QuorlanTextEntry& e = table.texts[i];
        EXPECT_EQ(LoadResourceString(module_, e.id), e.text) << "text " << e.id;
        expected.emplace_back(e.id, e.text);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(LoadResourceStrings(module_), expected);
    EXPECT_EQ(LoadResourceString(module_, 5), "");  // an id the table does not have
}

// LoadStringW with a buffer, as the specified program fetches texts: the Cyrillic of text 1 and
// the quotes and line ends of text 4 come through, and a short buffer cuts the text.
TEST_F(LanguageModuleTest, LoadStringWithABufferGivesTheWideText) {
    wchar_t buffer[256] = {};
    EXPECT_EQ(::LoadStringW(module_, 1, buffer, 256), 5);
    EXPECT_EQ(std::wstring(buffer), L"\x041E\x043F\x0446\x0438\x0438");  // "Опции"
    const int n = ::LoadStringW(module_, 4, buffer, 256);
    EXPECT_EQ(n, 232);  // below the warning dialog's capacity of 255
    const std::wstring text4(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(text4.substr(0, 4), L"1. \x0412");
    EXPECT_NE(text4.find(L"\r\n2. "), std::wstring::npos);
    EXPECT_NE(text4.find(L"\"\x041F\x043E\x0434"), std::wstring::npos);  // "Под...
    EXPECT_EQ(::LoadStringW(module_, 4, buffer, 4), 3);
    EXPECT_EQ(std::wstring(buffer), L"1. ");
}

TEST_F(LanguageModuleTest, Menu129IsTheRussianMenuBar) {
    const QuorlanTextTable& table = quorlan_text_table;
    const std::vector<ResourceMenuItem> items = LoadResourceMenu(module_, table.menuId);
    ASSERT_EQ(items.size(), table.menuCount);
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const QuorlanMenuItem& m = table.menu[i];
        EXPECT_EQ(items[i].kind, m.kind);
        EXPECT_EQ(items[i].depth, m.depth);
        EXPECT_EQ(items[i].command, m.kind == QUORLAN_MENU_COMMAND ? m.command : 0);
        EXPECT_EQ(items[i].text, m.kind == QUORLAN_MENU_SEPARATOR ? "" : m.text);
    }
    EXPECT_EQ(table.menuId, 129);
    EXPECT_TRUE(LoadResourceMenu(module_, 130).empty());
}

// Loaded as data, the module is no code: it cannot hand out a function, and the resource the
// program reads is tagged Russian.
TEST_F(LanguageModuleTest, LoadsAsDataOnly) {
    EXPECT_EQ(::GetProcAddress(module_, "quorlan_text_table"), nullptr);
    EXPECT_NE(::FindResourceExW(module_, MAKEINTRESOURCEW(4) /* RT_MENU */, MAKEINTRESOURCEW(129),
                                MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)),
              nullptr);
    EXPECT_EQ(LoadResourceModule(L"NoSuchModule.lng"), nullptr);
}

}  // namespace
}  // namespace quorlan::win32
