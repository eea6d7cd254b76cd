#pragma once

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

#include <optional>
#include <string>
#include <vector>

// The user's choice of the application's language, independent of the system's: kept as a language code in
// user defaults and applied at launch by writing the application's own "AppleLanguages", which decides the
// bundle's localisation when the process starts. A changed language takes effect after a restart.
//
// The bundle parameters default to the main bundle; tests pass bundles of their own.
namespace Utils::AppLanguageResolver {

// The defaults key of the override: the bundle's identifier followed by ".AppLanguageOverride".
std::string overrideKey(const Foundation::Bundle& bundle = Foundation::Bundle::main());

// The bundle's development localisation, then its localisations, without "Base" and without repeats; "en"
// when nothing remains.
std::vector<std::string> availableLanguages(const Foundation::Bundle& bundle = Foundation::Bundle::main());

// The stored text, unchanged.
std::optional<std::string> rawLanguageOverride(Foundation::UserDefaults& defaults,
                                               const Foundation::Bundle& bundle = Foundation::Bundle::main());
// The stored text, trimmed, when it names a supported language; else nothing.
std::optional<std::string> languageOverride(Foundation::UserDefaults& defaults,
                                            const Foundation::Bundle& bundle = Foundation::Bundle::main());
// Stores the trimmed code when it names a supported language; otherwise removes the override.
void setLanguageOverride(const std::optional<std::string>& code, Foundation::UserDefaults& defaults,
                         const Foundation::Bundle& bundle = Foundation::Bundle::main());
// Sets "AppleLanguages" to the one code when it is among `available`; otherwise removes it.
void applyLanguage(Foundation::UserDefaults& defaults, const std::optional<std::string>& code,
                   const std::vector<std::string>& available);
// The first step of the process: applies the stored override (or its absence) to the standard defaults, writing
// only what changes. Settings that cannot be written are logged and their error's text returned: the launch then
// goes on in the system's language.
std::optional<std::string> applyOverrideAtLaunch();

// The language's own name for itself ("Deutsch" for de); the code itself when no name is known.
std::string displayName(const std::string& code);
// "System (%@)", localised, naming the language the system would choose for the bundle.
std::string systemOptionTitle(const Foundation::Bundle& bundle = Foundation::Bundle::main());

} // namespace Utils::AppLanguageResolver
