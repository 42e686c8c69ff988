// The real language module, built beside this test program, loaded by the real lookup.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "TempDir.h"
#include "app/Texts.h"
#include "app/Utf8.h"

namespace quorlan {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteFile;

// SetUp selects the Russian module through the real lookup and fails at once if no module file is
// found. TearDown puts the built-in English module back so later tests start from English.
class LanguageModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        russian = SelectTextModule(LANGUAGE_RUSSIAN);
        ASSERT_NE(russian, nullptr) << "Quorlan.lng was not found beside the test program";
    }
    void TearDown() override { SetCurrentTextModule(&EnglishTextModule()); }
    const TextModule* russian = nullptr;
};

TEST_F(LanguageModuleTest, TextsComeFromTheModule) {
    // SelectTextModule also makes the chosen module the current one that LoadText reads from.
    EXPECT_EQ(CurrentTextModule(), russian);
    EXPECT_EQ(russian->Name(), "Quorlan.lng");
    EXPECT_EQ(LoadText(11, TEXT_CAPACITY_LONG), "Подключиться");
    EXPECT_EQ(LoadText(22, TEXT_CAPACITY_LONG), "Отключиться");
    EXPECT_EQ(LoadText(43, TEXT_CAPACITY_LONG), "Brindlemark/Dumper");
    EXPECT_EQ(LoadText(33), "Используем %s, скорость %d, блок %d байт [%s]");
    // An id missing from both tables yields an empty string rather than an error.
    EXPECT_EQ(LoadText(5), "");  // no such id in either language
    // English again, and Russian once more: the module is loaded again and keeps working.
    EXPECT_EQ(SelectTextModule(LANGUAGE_ENGLISH), &EnglishTextModule());
    EXPECT_EQ(LoadText(11), "Switch to SERIAL");
    EXPECT_EQ(SelectTextModule(LANGUAGE_RUSSIAN), russian);
    EXPECT_EQ(LoadText(11), "Подключиться");
    // Only exactly 1251 loads the module.
    EXPECT_EQ(SelectTextModule(1252), &EnglishTextModule());
    EXPECT_EQ(SelectTextModule(7), &EnglishTextModule());
}

TEST_F(LanguageModuleTest, LongestTextArrivesWholeAtCapacity255) {
    // Text 4 has 232 characters but more than 255 bytes, because its Cyrillic letters take two
    // bytes each. So the capacity counts characters, and a byte count would have cut the text.
    std::string text4 = LoadText(4, TEXT_CAPACITY);
    EXPECT_EQ(Utf8Length(text4), 232u);
    EXPECT_GT(text4.size(), 255u);  // more bytes than the capacity in characters
    EXPECT_EQ(text4, russian->Find(4));
    EXPECT_TRUE(text4.starts_with("1. ВЫКЛЮЧИТЕ телефон!\r\n2. Подключите"));
    EXPECT_TRUE(text4.ends_with("пока не загорится подсветка!"));
    // TextBufferBytes turns a capacity in characters into a buffer size in bytes. The buffer
    // overload returns the character count, here 232.
    char buffer[TextBufferBytes(TEXT_CAPACITY)];
    EXPECT_EQ(LoadText(4, buffer, TEXT_CAPACITY), 232u);
    EXPECT_EQ(std::string(buffer), text4);
}

TEST_F(LanguageModuleTest, MenuBar) {
    // Checks the menu tree's shape as well as its texts: three popups, a separator kind, and a
    // nested popup with two items.
    std::vector<MenuItem> bar = russian->Menu(MENU_MAIN);
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[0].text, "Файл");
    EXPECT_EQ(bar[1].text, "Настройка");
    EXPECT_EQ(bar[2].text, "Справка");
    ASSERT_EQ(bar[0].children.size(), 1u);
    EXPECT_EQ(bar[0].children[0].text, "Выход");
    EXPECT_EQ(bar[0].children[0].command, 32774);
    ASSERT_EQ(bar[1].children.size(), 3u);
    EXPECT_EQ(bar[1].children[0].text, "Опции...");
    EXPECT_EQ(bar[1].children[0].command, 32771);
    EXPECT_EQ(bar[1].children[1].kind, MenuItemKind::Separator);
    const MenuItem& language = bar[1].children[2];
    EXPECT_EQ(language.kind, MenuItemKind::Popup);
    EXPECT_EQ(language.text, "Язык");
    ASSERT_EQ(language.children.size(), 2u);
    EXPECT_EQ(language.children[0].text, "English");
    EXPECT_EQ(language.children[0].command, 32785);
    EXPECT_EQ(language.children[1].text, "Русский");
    EXPECT_EQ(language.children[1].command, 32779);
    ASSERT_EQ(bar[2].children.size(), 1u);
    EXPECT_EQ(bar[2].children[0].text, "О программе");
    EXPECT_EQ(bar[2].children[0].command, 32772);
}

// The conversions of a printf format, in order ("%s", "%d", "0x%x" gives "%x"); "%%" is none.
std::vector<std::string> Conversions(std::string_view format) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        // Because flags and width are part of the kept span, "%-5s" and "%s" differ. Translations
        // must match the whole conversion, not only its letter.
        std::size_t end = format.find_first_not_of("#0- +'123456789.hlLqjzt", i + 1);
        // A '%' with nothing but modifier characters after it is kept as the rest of the string,
        // and the scan ends.
        if (end == std::string_view::npos) {
            found.emplace_back(format.substr(i));
            break;
        }
        if (format[end] != '%') {
            found.emplace_back(format.substr(i, end - i + 1));
        }
        i = end;
    }
    return found;
}

TEST_F(LanguageModuleTest, BothTablesHaveTheSameIdsAndPlaceholders) {
    const TextModule& english = EnglishTextModule();
    // Same ids in both tables, then the same conversions in the same order for each id. A
    // translated format then expects the same printf arguments as the English one.
    ASSERT_EQ(russian->Ids(), english.Ids());
    for (int id : english.Ids()) {
        EXPECT_EQ(Conversions(russian->Find(id)), Conversions(english.Find(id))) << "text " << id;
    }
    // The format texts themselves, so the comparison above cannot pass by finding nothing.
    using V = std::vector<std::string>;
    // Fixed expectations for some format texts, so an empty conversion list on both sides would be
    // caught.
    EXPECT_EQ(Conversions(english.Find(33)), (V{"%s", "%d", "%d", "%s"}));
    EXPECT_EQ(Conversions(english.Find(35)), (V{"%d"}));
    EXPECT_EQ(Conversions(english.Find(46)), (V{"%s", "%x"}));
    EXPECT_EQ(Conversions(english.Find(48)), (V{"%s"}));
    EXPECT_EQ(Conversions(english.Find(72)), (V{"%s", "%x", "%x"}));
    EXPECT_EQ(Conversions("100%% %5.2lf"), (V{"%5.2lf"}));
}

// Runs the probe program and returns what it prints.
std::string RunProbe(const std::string& program, const std::string& settingsFile) {
    // Both paths are put in single quotes for the shell that popen runs.
    std::string command = "'" + program + "' '" + settingsFile + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    std::string output;
    char chunk[256];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, n);
    }
    int status = ::pclose(pipe);
    // A non-zero exit or a death by signal appends the raw status, so the string comparison fails
    // and shows it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        output += "[exit status " + std::to_string(status) + "]";
    }
    return output;
}

TEST(LanguageModuleLookup, ProgramBesideTheModuleSpeaksRussian) {
    TempDir dir;
    std::string settings = dir.File("quorlan.ini");
    WriteFile(settings, "[Settings]\nLanguage=1251\n");
    // The probe in the build folder sits beside the real module. The settings file must be left
    // byte for byte as it was.
    EXPECT_EQ(RunProbe(QUORLAN_APP_PROBE, settings), "1251\nQuorlan.lng\nПодключиться\n");
    EXPECT_EQ(ReadText(settings), "[Settings]\nLanguage=1251\n");
}

TEST(LanguageModuleLookup, WithoutTheModuleTextsAreEnglishAndLanguageStays1251) {
    TempDir dir;
    // A copy of the probe alone in a fresh folder has no module beside it.
    std::filesystem::path probe = dir.Path() / "quorlan_app_probe";
    std::filesystem::copy_file(QUORLAN_APP_PROBE, probe);
    std::string settings = dir.File("quorlan.ini");
    WriteFile(settings, "[Settings]\nLanguage=1251\n");

    // Without the module the texts fall back to English, yet the stored Language stays 1251 and is
    // not rewritten.
    EXPECT_EQ(RunProbe(probe.string(), settings), "1251\nnone\nSwitch to SERIAL\n");
    EXPECT_EQ(ReadText(settings), "[Settings]\nLanguage=1251\n");

    // A file of that name that is no loadable module is treated the same way.
    WriteFile(dir.File("Quorlan.lng"), "not a shared library");
    // A file with the module's name that fails to load counts as no module.
    EXPECT_EQ(RunProbe(probe.string(), settings), "1251\nnone\nSwitch to SERIAL\n");
    // And the real module copied beside the program is found there.
    std::filesystem::copy_file(QUORLAN_LANGUAGE_MODULE, dir.Path() / "Quorlan.lng",
                               std::filesystem::copy_options::overwrite_existing);
    // Once the real module sits beside the copied probe, it is found and used.
    EXPECT_EQ(RunProbe(probe.string(), settings), "1251\nQuorlan.lng\nПодключиться\n");
}

}  // namespace
}  // namespace quorlan
