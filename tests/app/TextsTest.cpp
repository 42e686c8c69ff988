/*
 * Tests for text lookup. LoadText fetches a string by id from the current global TextModule,
 * limits it by a capacity counted in characters, and cuts only at UTF-8 character boundaries. When
 * no module is set, English is installed. The tests also cover switching modules across threads,
 * the English table and its menu, and tables that are malformed or have the wrong layout. kTable
 * is a small hand-built table, and CurrentModule is a guard that installs a module for one test.
 */
#include "app/Texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/Utf8.h"

namespace quorlan {
namespace {

// Puts a module in place for one test and restores the English one afterwards.
class CurrentModule {
public:
    // The destructor restores English, not whatever module was current before.
    explicit CurrentModule(const TextModule* module) { SetCurrentTextModule(module); }
    ~CurrentModule() { SetCurrentTextModule(&EnglishTextModule()); }
};

std::string Repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) {
        s += piece;
    }
    return s;
}

// kTexts keeps c_str pointers into these strings, so they are defined before it and must live as
// long as it does.
const std::string kLatin300 = Repeat("x", 300);
const std::string kCyrillic300 = Repeat("щ", 300);
const std::string kMixed = "a€𝄞б";  // 1-, 3-, 4- and 2-byte characters

const QuorlanTextEntry kTexts[] = {
    {100, kLatin300.c_str()},
    {101, kCyrillic300.c_str()},
    {102, kMixed.c_str()},
    {11, "Own eleven"},
};
// The table holds four texts and no menu items; 129 is passed as given.
const QuorlanTextTable kTable = {QUORLAN_TEXT_TABLE_LAYOUT, kTexts, 4, 129, nullptr, 0};

struct CutCase {
    const char* name;
    int id;
    std::size_t capacity;
    std::string expected;
};

class LoadTextCutTest : public ::testing::TestWithParam<CutCase> {};

// Capacity counts characters including the terminating zero, so at most capacity-1 characters are
// kept: 255 keeps 254 'x', and MixedAt3 keeps "a€".
TEST_P(LoadTextCutTest, CutsByCharactersNeverInsideOne) {
    const CutCase& c = GetParam();
    TextModule module(kTable, "test");
    CurrentModule use(&module);

    EXPECT_EQ(LoadText(c.id, c.capacity), c.expected);

    // One guard byte '#' sits past TextBufferBytes(capacity); it must survive, so the pointer form
    // writes no further. Its return value is the number of characters copied.
    std::vector<char> buffer(TextBufferBytes(c.capacity) + 1, '#');
    std::size_t copied = LoadText(c.id, buffer.data(), c.capacity);
    // With zero capacity only the guard byte is checked.
    if (c.capacity > 0) {
        EXPECT_STREQ(buffer.data(), c.expected.c_str());
        EXPECT_EQ(copied, Utf8Length(c.expected));
    }
    EXPECT_EQ(buffer.back(), '#');  // nothing written past the promised size
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTextCutTest,
    ::testing::Values(CutCase{"Latin300At255", 100, 255, Repeat("x", 254)},
                      CutCase{"Latin300At1024", 100, 1024, Repeat("x", 300)},
                      CutCase{"Cyrillic300At255", 101, 255, Repeat("щ", 254)},
                      CutCase{"MixedAt1", 102, 1, ""}, CutCase{"MixedAt2", 102, 2, "a"},
                      CutCase{"MixedAt3", 102, 3, "a€"}, CutCase{"MixedAt4", 102, 4, "a€𝄞"},
                      CutCase{"MixedAt5", 102, 5, "a€𝄞б"}, CutCase{"ZeroCapacity", 100, 0, ""},
                      CutCase{"UnknownId", 5, 255, ""}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// The last argument limits bytes: 1 + 3 bytes for "a€" plus the zero fill 5, and the 4-byte
// character would need 9.
TEST(LoadText, SmallByteBufferIsCutOnACharacterBoundary) {
    TextModule module(kTable, "test");
    CurrentModule use(&module);
    char buffer[6];
    std::memset(buffer, '#', sizeof buffer);
    // "a€𝄞" needs 8 bytes; 5 bytes hold "a€" and the zero.
    EXPECT_EQ(LoadText(102, buffer, 255, 5), 2u);
    EXPECT_STREQ(buffer, "a€");
    EXPECT_EQ(buffer[5], '#');
}

// A module missing an id gives an empty text and clears the buffer; it never borrows the English
// text.
TEST(LoadText, UnknownIdGivesEmptyTextNotTheOtherLanguage) {
    TextModule module(kTable, "test");
    CurrentModule use(&module);
    EXPECT_EQ(LoadText(3), "");  // English has 3, this module does not
    EXPECT_EQ(LoadText(11), "Own eleven");
    char buffer[16] = "stale";
    LoadText(3, buffer, 16);
    EXPECT_STREQ(buffer, "");
}

// Reading CurrentTextModule changes nothing; only the first LoadText installs English, and the
// module stays set afterwards.
TEST(LoadText, NoneIsReplacedByEnglishForGood) {
    CurrentModule use(nullptr);
    ASSERT_EQ(CurrentTextModule(), nullptr);  // the query does not replace
    EXPECT_EQ(LoadText(11), "Switch to SERIAL");
    EXPECT_EQ(CurrentTextModule(), &EnglishTextModule());
}

// The module changes 2000 times while the reader fetches text 11. Every fetch must be one whole
// string from one of the two modules.
TEST(LoadText, TwoThreadsFetchWhileTheModuleChanges) {
    TextModule module(kTable, "test");
    CurrentModule use(nullptr);
    std::thread reader([] {
        for (int i = 0; i < 2000; ++i) {
            std::string text = LoadText(11);
            ASSERT_TRUE(text == "Switch to SERIAL" || text == "Own eleven") << text;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        SetCurrentTextModule(i % 2 ? &module : &EnglishTextModule());
    }
    reader.join();
}

// Text 4 uses "\r\n" line breaks. Id 5 has no text and gives "". Ids lists the ids in ascending
// order.
TEST(EnglishTexts, SampleTextsAsShipped) {
    CurrentModule use(&EnglishTextModule());
    EXPECT_EQ(
        LoadText(4),
        "1. Switch OFF your phone!\r\n2. Connect phone to flash cabel\r\n3. If it's not start "
        "automaticaly, press ON button and HOLD it until MessageBox appear!");
    EXPECT_EQ(LoadText(33), "Using %s, speed %d, block %d bytes [%s]");
    EXPECT_EQ(LoadText(43, TEXT_CAPACITY_LONG), "Brindlemark/Dumper");
    EXPECT_EQ(LoadText(76), "Send your thanks via Webmoney:");
    EXPECT_EQ(LoadText(5), "");
    std::vector<int> expected{1,  2,  3,  4,  6,  8,  11, 14, 15, 17, 22, 23, 24, 26, 29,  30, 31,
                              33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 44, 45, 46, 47, 48,  49, 50,
                              51, 53, 54, 55, 56, 57, 58, 59, 71, 72, 73, 74, 75, 76, 100, 101};
    EXPECT_EQ(EnglishTextModule().Ids(), expected);
}

// Menu builds a tree: each top-level pop-up holds its items, and "Language" is a pop-up nested
// inside Tools. An unknown menu id gives an empty bar.
TEST(EnglishTexts, MenuBar) {
    std::vector<MenuItem> bar = EnglishTextModule().Menu(MENU_MAIN);
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[0].text, "File");
    ASSERT_EQ(bar[0].children.size(), 1u);
    EXPECT_EQ(bar[0].children[0].text, "Exit");
    EXPECT_EQ(bar[0].children[0].command, MENU_EXIT);
    const MenuItem& tools = bar[1];
    EXPECT_EQ(tools.text, "Tools");
    ASSERT_EQ(tools.children.size(), 3u);
    EXPECT_EQ(tools.children[0].text, "Options...");
    EXPECT_EQ(tools.children[0].command, MENU_OPTIONS);
    EXPECT_EQ(tools.children[1].kind, MenuItemKind::Separator);
    const MenuItem& language = tools.children[2];
    EXPECT_EQ(language.kind, MenuItemKind::Popup);
    EXPECT_EQ(language.text, "Language");
    ASSERT_EQ(language.children.size(), 2u);
    EXPECT_EQ(language.children[0].text, "English");
    EXPECT_EQ(language.children[0].command, MENU_LANGUAGE_ENGLISH);
    EXPECT_EQ(language.children[1].text, "Russian");
    EXPECT_EQ(language.children[1].command, MENU_LANGUAGE_RUSSIAN);
    EXPECT_EQ(bar[2].text, "Help");
    ASSERT_EQ(bar[2].children.size(), 1u);
    EXPECT_EQ(bar[2].children[0].text, "About");
    EXPECT_EQ(bar[2].children[0].command, MENU_ABOUT);
    EXPECT_TRUE(EnglishTextModule().Menu(130).empty());
}

// Items arrive flat, and the second field places them: 0 for a top pop-up, 1 inside one. The
// orphan before any pop-up, the unknown kind 99 and the -1 item are dropped. The item with null
// text is kept with empty text, so only command 3 remains.
TEST(TextModule, MalformedMenuItemsAreSkipped) {
    const QuorlanMenuItem items[] = {
        {QUORLAN_MENU_COMMAND, 1, "orphan", 1},  // no pop-up to hold it
        {QUORLAN_MENU_POPUP, 0, "Top", 0},      {99, 1, "unknown kind", 2},
        {QUORLAN_MENU_COMMAND, 1, nullptr, 3},  {QUORLAN_MENU_COMMAND, -1, "negative", 4},
    };
    const QuorlanTextTable table = {QUORLAN_TEXT_TABLE_LAYOUT, nullptr, 0, 129, items, 5};
    std::vector<MenuItem> bar = TextModule(table, "broken").Menu();
    ASSERT_EQ(bar.size(), 1u);
    ASSERT_EQ(bar[0].children.size(), 1u);
    EXPECT_EQ(bar[0].children[0].command, 3);
    EXPECT_EQ(bar[0].children[0].text, "");

    // A layout tag one off makes the whole table unusable: Find gives nullptr and the menu is
    // empty, even though the texts and items are valid.
    const QuorlanTextTable wrongLayout = {QUORLAN_TEXT_TABLE_LAYOUT + 1, kTexts, 4, 129, items, 5};
    TextModule unusable(wrongLayout, "wrong layout");
    EXPECT_EQ(unusable.Find(11), nullptr);
    EXPECT_TRUE(unusable.Menu().empty());
}

}  // namespace
}  // namespace quorlan
