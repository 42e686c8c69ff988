/*
 * Tests for the settings file helpers. They cover how the file is named after the program, what
 * reading an absent file returns, and how sections and keys are laid out when written. They also
 * check which keys are saved on change and which at close, along with warning-hide keys and the
 * mapping from COM port names to devices. Each test works in its own TempDir, so the file starts
 * out absent, and compares the raw text read back with ReadText so the exact layout is checked.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <string>

#include "Files.h"
#include "TempDir.h"
#include "app/Version.h"

namespace quorlan {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteFile;

// The program's base name keeps everything up to its last dot and gains ".ini" in the current
// directory. "/home/u/my.tool.bin" drops only ".bin", and a name that starts with a dot like
// ".hidden" keeps it. A dot in a directory ("/a.b/prog") is ignored, and an empty program name
// falls back to "quorlan".
TEST(SettingsFileName, FromTheProgramFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/local/bin/quorlan", "./quorlan.ini"},
        {"/opt/tools/Quorlan.exe", "./Quorlan.ini"},
        {"Other.exe", "./Other.ini"},
        {"/home/u/my.tool.bin", "./my.tool.ini"},
        {"/home/u/.hidden", "./.hidden.ini"},
        {"/a.b/prog", "./prog.ini"},
        {"", "./quorlan.ini"},
    };
    for (const auto& [program, expected] : cases) {
        EXPECT_EQ(SettingsFileNameFor(program), expected) << program;
    }
    // This test program itself.
    EXPECT_EQ(SettingsFileName(), "./quorlan_app_tests.ini");
}

TEST(Settings, DefaultsOfTheTable) {
    // The file is never created before the reads, so each one below returns its table default.
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    // The startup language defaults to -1, unlike Language, whose default is 0.
    EXPECT_EQ(ReadSetting(file, SETTING_LANGUAGE_AT_STARTUP), -1);
    EXPECT_EQ(ReadSetting(file, SETTING_LANGUAGE), 0);
    EXPECT_EQ(ReadSetting(file, SETTING_STATE), 1);
    EXPECT_EQ(ReadSetting(file, SETTING_COM_PORT), 1);
    EXPECT_EQ(ReadSetting(file, SETTING_COM_SPEED), 115200);
    EXPECT_EQ(ReadSetting(file, SETTING_BLOCK_SIZE), 1024);
    EXPECT_EQ(ReadSetting(file, SETTING_LAST_TAB), 0);
    // The three flasher slots and the three dumper slots share the defaults: slot i gives "dump" +
    // (i+1) + ".bin", e.g. index 0 gives dump1.bin.
    for (int i = 0; i < 3; ++i) {
        std::string expected = "dump" + std::to_string(i + 1) + ".bin";
        EXPECT_EQ(ReadSetting(file, SETTING_DUMPER_FILES[i]), expected);
        EXPECT_EQ(ReadSetting(file, SETTING_FLASHER_FILES[i]), expected);
    }
    // No [Warning] section exists, so warning 4 reads as not hidden.
    EXPECT_FALSE(WarningHidden(file, 4));
}

// A write to a section the file lacks appends that section after a blank line, and keys keep the
// order of their first write, so [Flasher], written here before [Dumper], comes first in the text.
TEST(Settings, FirstRunOrderOfSections) {
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    for (const IntSetting* s : {&SETTING_LANGUAGE, &SETTING_STATE, &SETTING_COM_PORT,
                                &SETTING_COM_SPEED, &SETTING_BLOCK_SIZE, &SETTING_LAST_TAB}) {
        // ASSERT stops at the first failed write, since the layout check below would then say
        // nothing useful.
        ASSERT_TRUE(WriteSetting(file, *s, s->defaultValue));
    }
    for (const StringSetting& s : SETTING_FLASHER_FILES) {
        ASSERT_TRUE(WriteSetting(file, s, s.defaultValue));
    }
    for (const StringSetting& s : SETTING_DUMPER_FILES) {
        ASSERT_TRUE(WriteSetting(file, s, s.defaultValue));
    }
    EXPECT_EQ(ReadText(file),
              "[Settings]\nLanguage=0\nState=1\nComPort=1\nComSpeed=115200\nBlockSize=1024\n"
              "LastTab=0\n\n[Flasher]\nFileName1=dump1.bin\nFileName2=dump2.bin\n"
              "FileName3=dump3.bin\n\n[Dumper]\nFileName1=dump1.bin\nFileName2=dump2.bin\n"
              "FileName3=dump3.bin\n");
}

// Which key is written when: the window's choices all at once as it ends, in the file's order;
// a key of that kind is never written on its own before.
TEST(Settings, WrittenByTheirRule) {
    TempDir dir;
    const std::string file = dir.File("quorlan.ini");
    // SaveOnChange writes only keys whose rule is to save on change (Language, BackupFolder) and
    // returns true for them. ComSpeed and the dumper name return false and leave the file alone,
    // as the text on the next lines shows.
    ASSERT_TRUE(SaveOnChange(file, SETTING_LANGUAGE, 1251));
    EXPECT_FALSE(SaveOnChange(file, SETTING_COM_SPEED, 460800));
    EXPECT_FALSE(SaveOnChange(file, SETTING_DUMPER_FILES[0], "x.bin"));
    ASSERT_TRUE(SaveOnChange(file, SETTING_BACKUP_FOLDER, "/b"));
    EXPECT_EQ(ReadText(file), "[Settings]\nLanguage=1251\n\n[Quorlan]\nBackupFolder=/b\n");
    // comPort and blockSize are not assigned here, yet the file below gets ComPort=1 and
    // BlockSize=1024, the table defaults.
    ClosingSettings values;
    values.state = 5;
    values.comSpeed = 230400;
    values.lastTab = -1;
    values.flasherFiles = {"f1.bin", "f2.bin", "f3.bin"};
    values.dumperFiles = {"d1.bin", "d2.bin", "d3.bin"};
    // SaveOnClose puts the closing keys after the existing Language line in [Settings], leaves
    // [Quorlan] where it is and appends [Flasher] and then [Dumper].
    ASSERT_TRUE(SaveOnClose(file, values));
    EXPECT_EQ(ReadText(file),
              "[Settings]\nLanguage=1251\nState=5\nComPort=1\nComSpeed=230400\n"
              "BlockSize=1024\nLastTab=-1\n\n[Quorlan]\nBackupFolder=/b\n\n[Flasher]\n"
              "FileName1=f1.bin\nFileName2=f2.bin\nFileName3=f3.bin\n\n[Dumper]\n"
              "FileName1=d1.bin\nFileName2=d2.bin\nFileName3=d3.bin\n");
    // What the file keeps of a name: 259 characters, counted as characters.
    EXPECT_TRUE(FitsSettingsFile(std::string(259, 'a')));
    // 260 one-byte characters are one over the limit.
    EXPECT_FALSE(FitsSettingsFile(std::string(260, 'a')));
    std::string cyrillic;
    for (int i = 0; i < 259; ++i)
        cyrillic += "\xD0\xB6";  // 2 bytes, 1 character
    // 259 two-byte characters make 518 bytes and still fit, because the limit counts characters.
    EXPECT_TRUE(FitsSettingsFile(cyrillic));
}

// WarningHideKey is "Hide" followed by the number, and HideWarning stores the value 1 under
// [Warning].
TEST(Settings, WarningHideKeys) {
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    EXPECT_EQ(WarningHideKey(4), "Hide4");
    EXPECT_EQ(WarningHideKey(6), "Hide6");
    ASSERT_TRUE(HideWarning(file, 6));
    EXPECT_TRUE(WarningHidden(file, 6));
    EXPECT_FALSE(WarningHidden(file, 4));
    EXPECT_EQ(ReadText(file), "[Warning]\nHide6=1\n");
    WriteFile(file, "[warning]\nhide4=2\n");
    // The value here is 2, not 1, so warning 4 stays shown, whatever the case of the names.
    EXPECT_FALSE(WarningHidden(file, 4));  // only 1 hides
}

// An entry under [Ports] wins, with spaces around '=' trimmed ("com3 = ..."). Otherwise COMn maps
// to /dev/ttyS(n-1), so COM8 gives /dev/ttyS7. A path starting with '/' passes through unchanged,
// and COM0, a bare COM, trailing characters, a minus sign or another name give an empty string.
TEST(Settings, PortDevices) {
    TempDir dir;
    std::string file = dir.File("quorlan.ini");
    WriteFile(file, "[Ports]\nCOM1=/dev/ttyUSB0\ncom3 = /dev/serial/by-id/phone\n");
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyUSB0"},
        {"COM2", "/dev/ttyS1"},
        {"COM3", "/dev/serial/by-id/phone"},
        {"COM8", "/dev/ttyS7"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"COM0", ""},
        {"COM", ""},
        {"COM1x", ""},
        {"COM-1", ""},
        {"ttyUSB0", ""},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(PortDevicePath(file, name), expected) << name;
    }
    // Section and key names match without regard to case; an empty entry means the default.
    WriteFile(file, "[Settings]\nComPort=2\n[ports]\ncom2=/dev/ttyUSB0\nCOM4=\n");
    // The ComPort=2 under [Settings] plays no part in the lookup; only the [ports] entry does.
    EXPECT_EQ(PortDevicePath(file, "COM2"), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevicePath(file, "COM3"), "/dev/ttyS2");
    EXPECT_EQ(PortDevicePath(file, "COM4"), "/dev/ttyS3");
    // A file that does not exist still yields the default devices.
    EXPECT_EQ(PortDevicePath(dir.File("missing.ini"), "COM8"), "/dev/ttyS7");
    EXPECT_EQ(PortKey(2), "COM2");
    EXPECT_EQ(DefaultPortDevice(1), "/dev/ttyS0");
}

TEST(Version, RecordOfThisRelease) {
    EXPECT_STREQ(VersionText(), "1.0.5.5");
    EXPECT_STREQ(BuildDateText(), "Jul 13 2005");
}

}  // namespace
}  // namespace quorlan
