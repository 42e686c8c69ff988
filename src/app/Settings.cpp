/*
 * Reads and writes the program's settings file through the profile functions, passing each
 * setting's section, key and default from the header's constant tables. Warnings and ports use
 * numbered keys, made by putting a decimal number after a fixed prefix. OnClose keys are written
 * together by SaveOnClose when the window ends. OnChange keys go out at once through SaveOnChange.
 * The file's own name comes from the program's path.
 */
#include "Settings.h"

#include <charconv>

#include "Profile.h"
#include "Utf8.h"
#include "system/Environment.h"
#include "system/Files.h"

namespace quorlan {
namespace {

// Plain concatenation with no padding or sign handling: ("Hide", 4) gives "Hide4" and ("COM", 12)
// gives "COM12".
std::string Numbered(std::string_view prefix, int number) {
    return std::string(prefix) + std::to_string(number);
}

}  // namespace

std::string WarningHideKey(int stringId) {
    return Numbered("Hide", stringId);
}

// Only a stored 1 hides the warning; 0, 2 or an unparsable value leaves it shown.
bool WarningHidden(const std::string& settingsFile, int stringId) {
    return ProfileReadInt(settingsFile, SECTION_WARNING, WarningHideKey(stringId),
                          WARNING_HIDE_DEFAULT) == 1;
}

bool HideWarning(const std::string& settingsFile, int stringId) {
    return ProfileWriteString(settingsFile, SECTION_WARNING, WarningHideKey(stringId), "1");
}

std::string PortKey(int portNumber) {
    return Numbered("COM", portNumber);
}

int ComPortNumber(std::string_view portName) {
    if (!portName.starts_with("COM")) {
        return 0;
    }
    std::string_view digits = portName.substr(3);
    int number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Rejects anything that is not a whole run of decimal digits naming a positive port. "COM12"
    // gives 12. "COM12a" stops parsing at 'a' and gives 0. "COM" is empty, "COM0" and "COM-3" are
    // below 1, and a number too large for int fails with out of range.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        digits.front() == '+' || number < 1) {
        return 0;
    }
    return number;
}

std::string PortEntry(const std::string& settingsFile, int portNumber) {
    return ProfileReadString(settingsFile, SECTION_PORTS, PortKey(portNumber), "");
}

bool WritePortDevice(const std::string& settingsFile, int portNumber, std::string_view path) {
    return ProfileWriteString(settingsFile, SECTION_PORTS, PortKey(portNumber), path);
}

int ReadSetting(const std::string& settingsFile, const IntSetting& setting) {
    return ProfileReadInt(settingsFile, setting.section, setting.key, setting.defaultValue);
}

std::string ReadSetting(const std::string& settingsFile, const StringSetting& setting) {
    return ProfileReadString(settingsFile, setting.section, setting.key, setting.defaultValue);
}

bool WriteSetting(const std::string& settingsFile, const IntSetting& setting, int value) {
    return ProfileWriteInt(settingsFile, setting.section, setting.key, value);
}

bool WriteSetting(const std::string& settingsFile, const StringSetting& setting,
                  std::string_view value) {
    return ProfileWriteString(settingsFile, setting.section, setting.key, value);
}

bool SaveOnClose(const std::string& settingsFile, const ClosingSettings& values) {
    bool ok = true;
    // The call comes before "&& ok" so a failed write does not short-circuit the rest; every key
    // is still attempted.
    ok = WriteSetting(settingsFile, SETTING_STATE, static_cast<int>(values.state)) && ok;
    ok = WriteSetting(settingsFile, SETTING_COM_PORT, values.comPort) && ok;
    ok = WriteSetting(settingsFile, SETTING_COM_SPEED, values.comSpeed) && ok;
    ok = WriteSetting(settingsFile, SETTING_BLOCK_SIZE, values.blockSize) && ok;
    ok = WriteSetting(settingsFile, SETTING_LAST_TAB, values.lastTab) && ok;
    for (std::size_t i = 0; i < 3; ++i)
        ok = WriteSetting(settingsFile, SETTING_FLASHER_FILES[i], values.flasherFiles[i]) && ok;
    for (std::size_t i = 0; i < 3; ++i)
        ok = WriteSetting(settingsFile, SETTING_DUMPER_FILES[i], values.dumperFiles[i]) && ok;
    return ok;
}

bool SaveOnChange(const std::string& settingsFile, const IntSetting& setting, int value) {
    // Short-circuit: an OnClose setting returns false before any write happens.
    return setting.when == WriteWhen::OnChange && WriteSetting(settingsFile, setting, value);
}

bool SaveOnChange(const std::string& settingsFile, const StringSetting& setting,
                  std::string_view value) {
    return setting.when == WriteWhen::OnChange && WriteSetting(settingsFile, setting, value);
}

bool FitsSettingsFile(std::string_view value) {
    return Utf8Length(value) <= SETTING_TEXT_CAPACITY;
}

std::string SettingsFileNameFor(std::string_view programPath) {
    std::string_view name = programPath;
    // Counting down from size with i > 0 finds the last separator without unsigned underflow.
    // remove_prefix(i) then drops everything up to and including it.
    for (std::size_t i = name.size(); i > 0; --i) {
        if (IsPathSeparator(name[i - 1])) {
            name.remove_prefix(i);
            break;
        }
    }
    // The extension is what follows the last dot; a leading dot belongs to the name.
    if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    // A path ending in a separator leaves nothing, so "quorlan" is used instead. For example,
    // "/usr/bin/Other.exe" becomes "Other" and then "./Other.ini".
    if (name.empty()) {
        name = "quorlan";
    }
    return "./" + std::string(name) + ".ini";
}

std::string SettingsFileName() {
    return SettingsFileNameFor(ProgramFilePath());
}

}  // namespace quorlan
