#pragma once
// Every section and key of the settings file, with its type and default, in one place. Readers
// and writers name the constants below instead of spelling names and defaults themselves.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Profile.h"
#include "Texts.h"

namespace quorlan {

// When a key is written: the window's own choices of the file's sections [Settings], [Flasher]
// and [Dumper] when the window ends (SaveOnClose, in that order); the language when it is chosen,
// and this program's own keys ([Quorlan], [Warning], [Ports]) when the user changes them
// (SaveOnChange).
enum class WriteWhen { OnClose, OnChange };

struct IntSetting {
    std::string_view section;
    std::string_view key;
    int defaultValue;
    WriteWhen when = WriteWhen::OnClose;
};

struct StringSetting {
    std::string_view section;
    std::string_view key;
    std::string_view defaultValue;
    WriteWhen when = WriteWhen::OnClose;
};

inline constexpr std::string_view SECTION_SETTINGS = "Settings";
inline constexpr std::string_view SECTION_DUMPER = "Dumper";
inline constexpr std::string_view SECTION_FLASHER = "Flasher";
inline constexpr std::string_view SECTION_WARNING = "Warning";
inline constexpr std::string_view SECTION_PORTS = "Ports";
// This program's own keys, beside the ones the settings file has always had.
inline constexpr std::string_view SECTION_QUORLAN = "Quorlan";

// [Settings]
// Language: 0 English, 1251 Russian. Start-up reads it with -1 ("not chosen yet"), the main
// window with 0.
inline constexpr IntSetting SETTING_LANGUAGE_AT_STARTUP{SECTION_SETTINGS, "Language",
                                                        LANGUAGE_UNSET, WriteWhen::OnChange};
inline constexpr IntSetting SETTING_LANGUAGE{SECTION_SETTINGS, "Language", LANGUAGE_ENGLISH,
                                             WriteWhen::OnChange};
// Region mask: bit 0 System, bit 1 Image, bit 2 Data.
inline constexpr IntSetting SETTING_STATE{SECTION_SETTINGS, "State", 1};
// COM port number (1 to 8 through the Options dialog).
inline constexpr IntSetting SETTING_COM_PORT{SECTION_SETTINGS, "ComPort", 1};
// Line speed in bit/s (115200, 230400 or 460800).
inline constexpr IntSetting SETTING_COM_SPEED{SECTION_SETTINGS, "ComSpeed", 115200};
// Block size in bytes (1024, 2048, 4096 or 8192).
inline constexpr IntSetting SETTING_BLOCK_SIZE{SECTION_SETTINGS, "BlockSize", 1024};
// Index of the selected tab: 0 Flasher, 1 Dumper, -1 none.
inline constexpr IntSetting SETTING_LAST_TAB{SECTION_SETTINGS, "LastTab", 0};

// [Dumper] output files and [Flasher] input files of the System, Image and Data regions.
inline constexpr StringSetting SETTING_DUMPER_FILES[3] = {
    {SECTION_DUMPER, "FileName1", "dump1.bin"},
    {SECTION_DUMPER, "FileName2", "dump2.bin"},
    {SECTION_DUMPER, "FileName3", "dump3.bin"},
};
inline constexpr StringSetting SETTING_FLASHER_FILES[3] = {
    {SECTION_FLASHER, "FileName1", "dump1.bin"},
    {SECTION_FLASHER, "FileName2", "dump2.bin"},
    {SECTION_FLASHER, "FileName3", "dump3.bin"},
};

// [Quorlan] The Flasher page's options, written when the user changes them. VerifyAfterFlash: 1
// reads every flashed region back; BackupFirst: 1 dumps what a flash overwrites into
// BackupFolder before it starts.
inline constexpr IntSetting SETTING_VERIFY_AFTER_FLASH{SECTION_QUORLAN, "VerifyAfterFlash", 0,
                                                       WriteWhen::OnChange};
inline constexpr IntSetting SETTING_BACKUP_FIRST{SECTION_QUORLAN, "BackupFirst", 0,
                                                 WriteWhen::OnChange};
inline constexpr StringSetting SETTING_BACKUP_FOLDER{SECTION_QUORLAN, "BackupFolder", "",
                                                     WriteWhen::OnChange};
// [Quorlan] FastestSpeed: 1 when the Options dialog's "Fastest" is chosen: the link then finds
// the fastest speed the line carries by itself, and [Settings] ComSpeed keeps the last fixed
// speed. Written when the user changes it.
inline constexpr IntSetting SETTING_FASTEST_SPEED{SECTION_QUORLAN, "FastestSpeed", 0,
                                                  WriteWhen::OnChange};

// [Warning] "Hide%d" with the warning's string id (Hide4, Hide6): 1 hides that warning. Only
// "1" is ever written, and the key is never removed.
inline constexpr std::string_view WARNING_HIDE_KEY_FORMAT = "Hide%d";
inline constexpr int WARNING_HIDE_DEFAULT = 0;
std::string WarningHideKey(int stringId);
bool WarningHidden(const std::string& settingsFile, int stringId);
bool HideWarning(const std::string& settingsFile, int stringId);

// [Ports] "COM%d": the device path of port n (COM1=/dev/ttyUSB0); default /dev/ttyS<n-1>.
// That mapping is a Linux matter: on Windows "COMn" is the port's own name, and [Ports] is not
// read (posix/PortNames.cpp, win32/PortNames.cpp).
inline constexpr std::string_view PORT_KEY_FORMAT = "COM%d";
std::string PortKey(int portNumber);
// n of "COMn" (n >= 1, decimal digits only); 0 for any other name.
int ComPortNumber(std::string_view portName);
// The device a port number stands for when [Ports] names none: /dev/ttyS<n-1> (Windows: COMn).
std::string DefaultPortDevice(int portNumber);
// The device of a port name, resolved once by the front end before it connects: "COMn" (n >= 1)
// through [Ports] (an entry missing or empty gives /dev/ttyS<n-1>), a name starting with "/" as
// it is; any other name gives an empty string, which no port opens. On Windows "COMn" stays
// "COMn" and a name in the device namespace (starting with "\\") stays as it is.
std::string PortDevicePath(const std::string& settingsFile, std::string_view portName);
// The [Ports] entry of port n as it stands; empty when there is none (or it is empty).
std::string PortEntry(const std::string& settingsFile, int portNumber);
// Writes [Ports] COMn=<path>; false when the settings file could not be written.
bool WritePortDevice(const std::string& settingsFile, int portNumber, std::string_view path);

// The whole table, for listings and checks.
enum class SettingType { Integer, String };
struct SettingEntry {
    std::string_view section;
    std::string_view key;  // a pattern with "%d" for the numbered keys
    SettingType type;
    int intDefault;                  // integers
    std::string_view stringDefault;  // strings ("/dev/ttyS<n-1>" for the ports)
};
inline constexpr SettingEntry SETTINGS_TABLE[] = {
    {SETTING_LANGUAGE.section,
     SETTING_LANGUAGE.key,
     SettingType::Integer,
     SETTING_LANGUAGE.defaultValue,
     {}},
    {SETTING_STATE.section,
     SETTING_STATE.key,
     SettingType::Integer,
     SETTING_STATE.defaultValue,
     {}},
    {SETTING_COM_PORT.section,
     SETTING_COM_PORT.key,
     SettingType::Integer,
     SETTING_COM_PORT.defaultValue,
     {}},
    {SETTING_COM_SPEED.section,
     SETTING_COM_SPEED.key,
     SettingType::Integer,
     SETTING_COM_SPEED.defaultValue,
     {}},
    {SETTING_BLOCK_SIZE.section,
     SETTING_BLOCK_SIZE.key,
     SettingType::Integer,
     SETTING_BLOCK_SIZE.defaultValue,
     {}},
    {SETTING_LAST_TAB.section,
     SETTING_LAST_TAB.key,
     SettingType::Integer,
     SETTING_LAST_TAB.defaultValue,
     {}},
    {SECTION_FLASHER, "FileName1", SettingType::String, 0, SETTING_FLASHER_FILES[0].defaultValue},
    {SECTION_FLASHER, "FileName2", SettingType::String, 0, SETTING_FLASHER_FILES[1].defaultValue},
    {SECTION_FLASHER, "FileName3", SettingType::String, 0, SETTING_FLASHER_FILES[2].defaultValue},
    {SECTION_DUMPER, "FileName1", SettingType::String, 0, SETTING_DUMPER_FILES[0].defaultValue},
    {SECTION_DUMPER, "FileName2", SettingType::String, 0, SETTING_DUMPER_FILES[1].defaultValue},
    {SECTION_DUMPER, "FileName3", SettingType::String, 0, SETTING_DUMPER_FILES[2].defaultValue},
    {SECTION_WARNING, WARNING_HIDE_KEY_FORMAT, SettingType::Integer, WARNING_HIDE_DEFAULT, {}},
    {SECTION_QUORLAN,
     SETTING_VERIFY_AFTER_FLASH.key,
     SettingType::Integer,
     SETTING_VERIFY_AFTER_FLASH.defaultValue,
     {}},
    {SECTION_QUORLAN,
     SETTING_BACKUP_FIRST.key,
     SettingType::Integer,
     SETTING_BACKUP_FIRST.defaultValue,
     {}},
    {SECTION_QUORLAN, SETTING_BACKUP_FOLDER.key, SettingType::String, 0,
     SETTING_BACKUP_FOLDER.defaultValue},
    {SECTION_QUORLAN,
     SETTING_FASTEST_SPEED.key,
     SettingType::Integer,
     SETTING_FASTEST_SPEED.defaultValue,
     {}},
    {SECTION_PORTS, PORT_KEY_FORMAT, SettingType::String, 0, "/dev/ttyS<n-1>"},
};

// Typed access through the profile-file module.
int ReadSetting(const std::string& settingsFile, const IntSetting& setting);
std::string ReadSetting(const std::string& settingsFile, const StringSetting& setting);
bool WriteSetting(const std::string& settingsFile, const IntSetting& setting, int value);
bool WriteSetting(const std::string& settingsFile, const StringSetting& setting,
                  std::string_view value);

// What the window writes when it ends.
struct ClosingSettings {
    std::uint32_t state = 1;  // the region mask
    int comPort = 1;
    int comSpeed = 115200;
    int blockSize = 1024;
    int lastTab = 0;
    std::array<std::string, 3> flasherFiles;
    std::array<std::string, 3> dumperFiles;
};
// Writes every OnClose key: [Settings] (State, ComPort, ComSpeed, BlockSize, LastTab), then
// [Flasher], then [Dumper]. False when the file refused one of them (the rest are still tried).
bool SaveOnClose(const std::string& settingsFile, const ClosingSettings& values);
// Writes one OnChange key now; an OnClose key is refused (false, nothing written): it is written
// with the others when the window ends.
bool SaveOnChange(const std::string& settingsFile, const IntSetting& setting, int value);
bool SaveOnChange(const std::string& settingsFile, const StringSetting& setting,
                  std::string_view value);

// The longest text the settings file keeps in a value, in characters: a longer file name or
// folder would come back cut at its next start, and name another file. A chooser refuses it.
inline constexpr std::size_t SETTING_TEXT_CAPACITY = PROFILE_STRING_CAPACITY - 1;
bool FitsSettingsFile(std::string_view value);

// The settings file of this program: "./<program file name without extension>.ini", in the
// current directory (the program file quorlan gives ./quorlan.ini).
std::string SettingsFileName();
// The same for a given program path: "/usr/bin/Other.exe" gives "./Other.ini".
std::string SettingsFileNameFor(std::string_view programPath);

}  // namespace quorlan
