#include "Startup.h"

#include <string_view>

#include "Settings.h"
#include "Texts.h"
#include "system/Environment.h"

namespace quorlan {

EnvironmentLookup SystemEnvironment() {
    return [](const char* name) -> const char* { return EnvironmentVariable(name); };
}

int LanguageFromLocale(const EnvironmentLookup& environment) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment ? environment(name) : nullptr;
        if (value == nullptr || *value == '\0') {
            continue;
        }
        // The language part of "language[_territory][.codeset][@modifier]".
        std::string_view locale(value);
        std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
        return language == "ru" ? LANGUAGE_RUSSIAN : LANGUAGE_ENGLISH;
    }
    return LANGUAGE_ENGLISH;
}

int SystemLanguage(const EnvironmentLookup& environment) {
    // Windows has an ANSI code page, and 1251 is the Cyrillic one; elsewhere the locale tells.
    if (const int codePage = AnsiCodePage(); codePage != 0) {
        return codePage == LANGUAGE_RUSSIAN ? LANGUAGE_RUSSIAN : LANGUAGE_ENGLISH;
    }
    return LanguageFromLocale(environment);
}

int StartupLanguage(const std::string& settingsFile, const EnvironmentLookup& environment) {
    SetCurrentTextModule(nullptr);
    int language = ReadSetting(settingsFile, SETTING_LANGUAGE_AT_STARTUP);
    if (language == LANGUAGE_UNSET) {
        language = SystemLanguage(environment);
        // A failed write changes nothing now: the next start derives the language again.
        SaveOnChange(settingsFile, SETTING_LANGUAGE_AT_STARTUP, language);
    }
    SelectTextModule(language);
    return language;
}

}  // namespace quorlan
