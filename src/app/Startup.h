#pragma once
// The language choice at program start: read "Language", derive it from the locale on a first
// start and store it at once, then select the text module.
#include <functional>
#include <string>

namespace quorlan {

// Looks up an environment variable; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The process environment (std::getenv).
EnvironmentLookup SystemEnvironment();

// 1251 when the first set (non-empty) of LC_ALL, LC_MESSAGES, LANG names the Russian language
// ("ru", "ru_RU.UTF-8", "ru@...", ...); otherwise 0.
int LanguageFromLocale(const EnvironmentLookup& environment);

// The language a first start chooses: on Windows 1251 when the ANSI code page (GetACP) is 1251,
// else 0; on other systems LanguageFromLocale.
int SystemLanguage(const EnvironmentLookup& environment);

// Start-up: the current text module becomes none; "Language" is read from [Settings] with the
// default -1; -1 is replaced by SystemLanguage and written at once, any other value is used
// unchanged and not rewritten; then SelectTextModule with it. Returns the language code.
int StartupLanguage(const std::string& settingsFile,
                    const EnvironmentLookup& environment = SystemEnvironment());

}  // namespace quorlan
