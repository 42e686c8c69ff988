/*
 * Tests the settings-file reader and writer on files in temporary folders. Reads find a key in a
 * section by case-insensitive names and return the default when either is missing; strings are cut
 * by characters, not bytes. Writes change only the affected line, add a key to the end of its
 * section or a section to the end of the file, keep the file's line endings, junk and missing
 * final line break, and refuse names or values that would add lines. A write goes through a
 * temporary file, so a failed one leaves the old content and no extra file.
 */
#include "app/Profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "TempDir.h"

namespace quorlan {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteFile;

struct IntCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    int defaultValue;
    int expected;
};

// Each case's name field becomes the test's name through the name generator given at
// instantiation.
class ProfileReadIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ProfileReadIntTest, ReadsLeadingDecimal) {
    const IntCase& c = GetParam();
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    WriteFile(file, c.content);
    EXPECT_EQ(ProfileReadInt(file, c.section, c.key, c.defaultValue), c.expected);
}

// The explicit length of 22 keeps the embedded zero bytes that would otherwise end the literal.
// The 100000-character line tests a line longer than any fixed buffer.
std::string Junk() {
    std::string junk("\x00\xff\xfe[\x01=\x02\n\x80\x80\x80\x00\x00garbage=\n", 22);
    junk += std::string(100000, 'x') + "\n";  // one huge line
    return junk;
}

// Notable rules: digits that are absent give 0, but an empty value gives the default. Out-of-range
// numbers clamp to INT_MAX or INT_MIN. A key before any section belongs to none. Of two sections
// with one name, the first wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadIntTest,
    ::testing::Values(
        IntCase{"CaseInsensitiveNames", "[settings]\nlanguage=5\n", "Settings", "LANGUAGE", -1, 5},
        IntCase{"LeadingNumber", "[Settings]\nState=12abc\n", "Settings", "State", 1, 12},
        IntCase{"MissingKey", "[Settings]\nState=3\n", "Settings", "ComPort", 1, 1},
        IntCase{"MissingSection", "[Other]\nState=3\n", "Settings", "State", 1, 1},
        IntCase{"KeyOfAnotherSection", "[Other]\nState=3\n[Settings]\nX=1\n", "Settings", "State",
                9, 9},
        IntCase{"KeyBeforeAnySection", "State=3\n[Settings]\n", "Settings", "State", 9, 9},
        IntCase{"SpacesAroundNameAndValue", "[ Settings ]\n  State =  42  \n", "Settings", "State",
                1, 42},
        IntCase{"Negative", "[Settings]\nLastTab=-1\n", "Settings", "LastTab", 0, -1},
        IntCase{"NoDigits", "[Settings]\nState=abc\n", "Settings", "State", 1, 0},
        IntCase{"EmptyValue", "[Settings]\nState=\n", "Settings", "State", 7, 7},
        IntCase{"HugeNumberClamped", "[Settings]\nState=99999999999999999999999\n", "Settings",
                "State", 1, INT_MAX},
        IntCase{"HugeNegativeClamped", "[Settings]\nState=-99999999999999999999999\n", "Settings",
                "State", 1, INT_MIN},
        IntCase{"IntMin", "[Settings]\nState=-2147483648\n", "Settings", "State", 1, INT_MIN},
        IntCase{"CrLfLines", "[Settings]\r\nState=4\r\nComPort=2\r\n", "Settings", "ComPort", 1, 2},
        IntCase{"FirstSectionOfTwoWins", "[Settings]\nState=1\n[Settings]\nState=2\n", "Settings",
                "State", 0, 1},
        IntCase{"BinaryJunkAround", Junk() + "[Settings]\nState=6\n" + Junk(), "Settings", "State",
                1, 6},
        IntCase{"NoFinalLineBreak", "[Settings]\nState=5", "Settings", "State", 1, 5}),
    [](const ::testing::TestParamInfo<IntCase>& info) { return std::string(info.param.name); });

// Reading a missing file gives the defaults and does not create it.
TEST(ProfileRead, MissingFileGivesDefaults) {
    TempDir dir;
    std::string file = dir.File("none.ini");
    EXPECT_EQ(ProfileReadInt(file, "Settings", "Language", -1), -1);
    EXPECT_EQ(ProfileReadString(file, "Dumper", "FileName1", "dump1.bin"), "dump1.bin");
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The default capacity keeps 259 characters: 300 'a' become 259 bytes, and 300 two-byte letters
// become 518 bytes. A capacity of 4 keeps 3 characters, the default value is cut the same way, and
// 0 gives an empty string.
TEST(ProfileRead, StringsAreCutToCapacityMinusOneCharacters) {
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    std::string latin(300, 'a');
    std::string cyrillic;
    for (int i = 0; i < 300; ++i) {
        cyrillic += "ж";
    }
    WriteFile(file, "[Dumper]\nFileName1=" + latin + "\nFileName2=" + cyrillic + "\n");

    EXPECT_EQ(ProfileReadString(file, "dumper", "filename1", ""), std::string(259, 'a'));
    std::string cut = ProfileReadString(file, "Dumper", "FileName2", "");
    EXPECT_EQ(cut.size(), 259u * 2);  // 259 characters of two bytes each, none split
    EXPECT_EQ(cut, cyrillic.substr(0, 259 * 2));
    EXPECT_EQ(ProfileReadString(file, "Dumper", "FileName1", "", 4), "aaa");
    EXPECT_EQ(ProfileReadString(file, "Dumper", "Missing", "abcdef", 4), "abc");
    EXPECT_EQ(ProfileReadString(file, "Dumper", "FileName1", "", 0), "");
}

// Bytes that belong to no character (stray continuation bytes, found by fuzzing) count one
// character each, so a malformed value cannot run past its capacity.
TEST(ProfileRead, MalformedBytesCountAsCharacters) {
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    const std::string stray(300, '\xac');
    WriteFile(file,
              "[Settings]\nComPort=-9999999999" + stray + "\nName=\xd0\xb6\xac\xac\xe2\x82\n");

    // Capacity 16 keeps 15 characters: the 11 of "-9999999999" plus 4 stray bytes.
    EXPECT_EQ(ProfileReadString(file, "Settings", "ComPort", "", 16),
              "-9999999999" + stray.substr(0, 4));
    // With the default capacity, 11 plus 248 stray bytes make 259 characters of one byte each.
    EXPECT_EQ(ProfileReadString(file, "Settings", "ComPort", "").size(), 259u);
    // A whole two-byte character, two stray bytes, then a sequence cut short at the line's end.
    EXPECT_EQ(ProfileReadString(file, "Settings", "Name", "", 4), "\xd0\xb6\xac\xac");
    // Capacity 5 adds a fourth character, and the two bytes of the sequence cut short at the
    // line's end count as that one character.
    EXPECT_EQ(ProfileReadString(file, "Settings", "Name", "", 5), "\xd0\xb6\xac\xac\xe2\x82");
}

// A new section is added after a blank line. Exactly one entry in the folder means the temporary
// file did not stay behind.
TEST(ProfileWrite, FirstWriteCreatesFileAndSection) {
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    ASSERT_TRUE(ProfileWriteInt(file, "Settings", "Language", 1251));
    EXPECT_EQ(ReadText(file), "[Settings]\nLanguage=1251\n");
    ASSERT_TRUE(ProfileWriteString(file, "Flasher", "FileName1", "dump1.bin"));
    EXPECT_EQ(ReadText(file), "[Settings]\nLanguage=1251\n\n[Flasher]\nFileName1=dump1.bin\n");
    // Only the settings file is left in the folder: no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriteTest, ChangesOnlyTheKey) {
    const WriteCase& c = GetParam();
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    WriteFile(file, c.before);
    ASSERT_TRUE(ProfileWriteString(file, c.section, c.key, c.value));
    EXPECT_EQ(ReadText(file), c.after);
    // Reading the key back gives the written value, so what the writer produces is what the reader
    // understands.
    EXPECT_EQ(ProfileReadString(file, c.section, c.key, "?"), c.value);
}

// A comment, blank lines between sections and keys in three sections, to show what a write must
// leave untouched.
const std::string kFile =
    "; kept comment\n[Settings]\nLanguage=0\nState=1\n\n[Dumper]\nFileName1=a.bin\n\n[Ports]\n"
    "COM1=/dev/ttyUSB0\n";

// The name keeps its spelling from the file. A new key goes after the section's last entry, before
// the blank line. Replacing keeps a missing final line break, while adding a line ends it. CRLF
// files get CRLF lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"ReplaceInPlace", kFile, "Settings", "State", "5",
                  "; kept comment\n[Settings]\nLanguage=0\nState=5\n\n[Dumper]\nFileName1=a.bin\n"
                  "\n[Ports]\nCOM1=/dev/ttyUSB0\n"},
        WriteCase{"ReplaceKeepsSpellingOfName", kFile, "SETTINGS", "language", "1251",
                  "; kept comment\n[Settings]\nLanguage=1251\nState=1\n\n[Dumper]\n"
                  "FileName1=a.bin\n\n[Ports]\nCOM1=/dev/ttyUSB0\n"},
        WriteCase{"NewKeyAfterLastEntryOfSection", kFile, "Dumper", "FileName2", "b.bin",
                  "; kept comment\n[Settings]\nLanguage=0\nState=1\n\n[Dumper]\nFileName1=a.bin\n"
                  "FileName2=b.bin\n\n[Ports]\nCOM1=/dev/ttyUSB0\n"},
        WriteCase{"NewSectionAtEnd", kFile, "Warning", "Hide4", "1",
                  kFile + "\n[Warning]\nHide4=1\n"},
        WriteCase{"NoFinalLineBreak", "[Settings]\nState=1", "Settings", "State", "2",
                  "[Settings]\nState=2"},
        WriteCase{"NewKeyWithoutFinalLineBreak", "[Settings]\nState=1", "Settings", "ComPort", "3",
                  "[Settings]\nState=1\nComPort=3\n"},
        WriteCase{"CrLfFileStaysCrLf", "[Settings]\r\nState=1\r\n", "Settings", "State", "7",
                  "[Settings]\r\nState=7\r\n"},
        WriteCase{"CrLfNewKeyAndSection", "[Settings]\r\nState=1\r\n", "Settings", "LastTab", "0",
                  "[Settings]\r\nState=1\r\nLastTab=0\r\n"},
        WriteCase{"JunkIsKept", std::string("\x01\xff\x00junk\n[S]\nk=1\n", 17), "S", "k", "2",
                  std::string("\x01\xff\x00junk\n[S]\nk=2\n", 17)}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A line break in the value or key, ']' in the section, '=' in the key, or an empty key are each
// refused. The file stays exactly as it was.
TEST(ProfileWrite, RefusesLineBreaksThatWouldPlantLines) {
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    WriteFile(file, kFile);
    EXPECT_FALSE(ProfileWriteString(file, "Dumper", "FileName1", "x\n[Ports]\nCOM1=/dev/evil"));
    EXPECT_FALSE(ProfileWriteString(file, "Dumper", "File\rName1", "x"));
    EXPECT_FALSE(ProfileWriteString(file, "Dum]per", "FileName1", "x"));
    EXPECT_FALSE(ProfileWriteString(file, "Dumper", "a=b", "x"));
    EXPECT_FALSE(ProfileWriteString(file, "Dumper", "", "x"));
    EXPECT_EQ(ReadText(file), kFile);
}

TEST(ProfileWrite, FailedWriteLeavesTheOldFile) {
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    WriteFile(file, kFile);

    // A file-size limit makes the write of the temporary file fail even for root.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = ProfileWriteString(file, "Settings", "State", "2");
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadText(file), kFile);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);

    // A file in a missing folder cannot be written, and the call reports false.
    EXPECT_FALSE(ProfileWriteInt(dir.File("no-such-dir/quorlan.ini"), "Settings", "State", 1));
}

// The link stays a link and the file it points to gets the change.
TEST(ProfileWrite, WritesThroughASymbolicLink) {
    TempDir dir;
    std::string real = dir.File("real.ini");
    std::string link = dir.File("quorlan.ini");
    WriteFile(real, "[Settings]\nState=1\n");
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(ProfileWriteInt(link, "Settings", "State", 4));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadText(real), "[Settings]\nState=4\n");
}

// Each thread writes 50 keys to its own section. All 100 must be readable afterwards, so one
// thread's rewrite of the whole file must not overwrite keys the other has just added.
TEST(ProfileWrite, WritesFromTwoThreadsAreNotLost) {
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    auto writer = [&](const char* section) {
        for (int i = 0; i < 50; ++i) {
            ProfileWriteInt(file, section, "Key" + std::to_string(i), i);
        }
    };
    std::thread a(writer, "A");
    std::thread b(writer, "B");
    a.join();
    b.join();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(ProfileReadInt(file, "A", "Key" + std::to_string(i), -1), i);
        EXPECT_EQ(ProfileReadInt(file, "B", "Key" + std::to_string(i), -1), i);
    }
}

}  // namespace
}  // namespace quorlan
