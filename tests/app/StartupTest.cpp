/*
 * Tests for choosing the interface language at startup. LanguageFromLocale reads locale variables
 * through an injected lookup, so the real environment plays no part. StartupLanguage takes a
 * stored Language value when there is one, and otherwise derives one and writes it. In both cases
 * it installs the matching text module, which is global state, so the fixture puts the English
 * module back after each test.
 */
#include "app/Startup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Files.h"
#include "TempDir.h"
#include "app/Settings.h"
#include "app/Texts.h"

namespace quorlan {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteFile;

// The map is moved into the lambda, so the c_str pointers it hands out stay valid as long as the
// lookup lives. Absent names give nullptr, as getenv does.
EnvironmentLookup Environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> const char* {
        auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    };
}

struct LocaleCase {
    const char* name;
    std::map<std::string, std::string> environment;
    int expected;
};

class LocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleTest, FirstSetVariableNamesTheLanguage) {
    EXPECT_EQ(LanguageFromLocale(Environment(GetParam().environment)), GetParam().expected);
}

// LC_ALL is checked first, then LC_MESSAGES, then LANG, and the first non-empty one decides. Only
// the language code "ru", ending at '_', '.', '@' or the string's end, gives 1251, so "rue_UA"
// does not; everything else, and no variable at all, gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleTest,
    ::testing::Values(LocaleCase{"Nothing", {}, 0},
                      LocaleCase{"LangRussianUtf8", {{"LANG", "ru_RU.UTF-8"}}, 1251},
                      LocaleCase{"LangRu", {{"LANG", "ru"}}, 1251},
                      LocaleCase{"LangRuModifier", {{"LANG", "ru@latin"}}, 1251},
                      LocaleCase{"LangRussianUkraine", {{"LANG", "ru_UA.KOI8-U"}}, 1251},
                      LocaleCase{"LangEnglish", {{"LANG", "en_US.UTF-8"}}, 0},
                      LocaleCase{"LangC", {{"LANG", "C.UTF-8"}}, 0},
                      LocaleCase{"OtherLanguageStartingWithRu", {{"LANG", "rue_UA"}}, 0},
                      LocaleCase{"LcAllWins", {{"LC_ALL", "en_GB"}, {"LANG", "ru_RU"}}, 0},
                      LocaleCase{"LcMessagesBeforeLang",
                                 {{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "en_US"}},
                                 1251},
                      LocaleCase{"EmptyIsUnset", {{"LC_ALL", ""}, {"LANG", "ru_RU.UTF-8"}}, 1251}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

class StartupTest : public ::testing::Test {
protected:
    // StartupLanguage installs a module, so the global is reset here to keep the tests independent
    // of each other.
    void TearDown() override { SetCurrentTextModule(&EnglishTextModule()); }
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
};

TEST_F(StartupTest, FirstStartUnderEnglishLocaleWritesZero) {
    EXPECT_EQ(StartupLanguage(file, Environment({{"LANG", "en_US.UTF-8"}})), 0);
    // With no stored value, the derived 0 is written as the file's only key.
    EXPECT_EQ(ReadText(file), "[Settings]\nLanguage=0\n");
    EXPECT_EQ(CurrentTextModule(), &EnglishTextModule());
    EXPECT_EQ(LoadText(11), "Switch to SERIAL");
}

// 1251 installs the module named "Quorlan.lng", whose text 11 differs from the English one.
TEST_F(StartupTest, FirstStartUnderRussianLocaleWrites1251AndLoadsTheModule) {
    EXPECT_EQ(StartupLanguage(file, Environment({{"LANG", "ru_RU.UTF-8"}})), 1251);
    EXPECT_EQ(ReadText(file), "[Settings]\nLanguage=1251\n");
    ASSERT_NE(CurrentTextModule(), nullptr);
    EXPECT_EQ(CurrentTextModule()->Name(), "Quorlan.lng");
    EXPECT_EQ(LoadText(11), "Подключиться");
}

TEST_F(StartupTest, StoredValueIsUsedAndNotRewritten) {
    struct Case {
        std::string content;
        int expected;
        const char* module;
    };
    // CRLF line ends and lowercase names are read. "1251abc" is read by its leading digits as
    // 1251, and any value other than 1251, such as 7 or -5, installs English.
    const Case cases[] = {
        {"[Settings]\r\nLanguage=7\r\n", 7, "English"},
        {"[settings]\nlanguage=0\n", 0, "English"},
        {"[Settings]\nLanguage=1251\n", 1251, "Quorlan.lng"},
        {"[Settings]\nLanguage=1251abc\n", 1251, "Quorlan.lng"},
        {"[Settings]\nLanguage=-5\n", -5, "English"},
    };
    for (const Case& c : cases) {
        WriteFile(file, c.content);
        // A Russian locale must not matter once a value is stored.
        EXPECT_EQ(StartupLanguage(file, Environment({{"LANG", "ru_RU.UTF-8"}})), c.expected);
        // A stored value leaves the file byte for byte as it was, CRLF included.
        EXPECT_EQ(ReadText(file), c.content);
        ASSERT_NE(CurrentTextModule(), nullptr);
        EXPECT_EQ(CurrentTextModule()->Name(), c.module) << c.content;
    }
}

TEST_F(StartupTest, StoredMinusOneIsDerivedAgain) {
    // A stored -1 counts as not chosen: it is derived again from LC_ALL and replaced in place,
    // with State kept.
    WriteFile(file, "[Settings]\nLanguage=-1\nState=3\n");
    EXPECT_EQ(StartupLanguage(file, Environment({{"LC_ALL", "ru_RU.UTF-8"}})), 1251);
    EXPECT_EQ(ReadText(file), "[Settings]\nLanguage=1251\nState=3\n");
}

TEST_F(StartupTest, UnwritableSettingsStillChooseTheLanguage) {
    // The folder "gone" does not exist, so the write must fail. The language is still chosen (0
    // for a German locale) and the English texts are used.
    std::string missingDir = dir.File("gone/quorlan.ini");
    EXPECT_EQ(StartupLanguage(missingDir, Environment({{"LANG", "de_DE.UTF-8"}})), 0);
    EXPECT_EQ(LoadText(22), "Disconnect");
}

}  // namespace
}  // namespace quorlan
