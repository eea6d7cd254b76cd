#include "Utils/Localization/AppLanguageResolver.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Formatting/Locale.hpp"
#include "Platform/Foundation/Formatting/StringFormat.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <algorithm>

namespace Utils::AppLanguageResolver {

namespace {

constexpr const char* appleLanguagesKey = "AppleLanguages";

bool contains(const std::vector<std::string>& list, const std::string& code) {
    return std::find(list.begin(), list.end(), code) != list.end();
}

// Drops "Base" and repeats (the first occurrence counts); "en" when nothing remains.
std::vector<std::string> normalized(const std::vector<std::string>& codes) {
    std::vector<std::string> result;
    for (const auto& code : codes) {
        if (code != "Base" && !contains(result, code)) {
            result.push_back(code);
        }
    }
    if (result.empty()) {
        result.emplace_back("en");
    }
    return result;
}

std::optional<std::string> validOverride(const std::optional<std::string>& code,
                                         const std::vector<std::string>& supported) {
    if (!code) {
        return std::nullopt;
    }
    auto trimmed = Foundation::trimmingWhitespacesAndNewlines(*code);
    if (trimmed.empty() || !contains(supported, trimmed)) {
        return std::nullopt;
    }
    return trimmed;
}

// The system-wide preferred languages: the global domain's list when it has one, so that the application's
// own "AppleLanguages" (the override) does not count; else the process's.
std::vector<std::string> systemPreferredLanguages() {
    auto global =
        Foundation::UserDefaults::standard().persistentDomain(Foundation::UserDefaults::globalDomain);
    if (global) {
        auto found = global->find(appleLanguagesKey);
        if (found != global->end()) {
            if (const auto* list = found->second.getIf<Foundation::PropertyListValue::Array>()) {
                std::vector<std::string> languages;
                for (const auto& entry : *list) {
                    if (const auto* text = entry.getIf<std::string>()) {
                        languages.push_back(*text);
                    } else {
                        languages.clear();
                        break;
                    }
                }
                if (!languages.empty()) {
                    return languages;
                }
            }
        }
    }
    return Foundation::Locale::preferredLanguages();
}

} // namespace

std::string overrideKey(const Foundation::Bundle& bundle) {
    auto identifier = bundle.bundleIdentifier();
    if (!identifier || identifier->empty()) {
        return "AppLanguageOverride";
    }
    return *identifier + ".AppLanguageOverride";
}

std::vector<std::string> availableLanguages(const Foundation::Bundle& bundle) {
    std::vector<std::string> codes;
    if (auto development = bundle.developmentLocalization()) {
        codes.push_back(*development);
    }
    auto localizations = bundle.localizations();
    codes.insert(codes.end(), localizations.begin(), localizations.end());
    return normalized(codes);
}

std::optional<std::string> rawLanguageOverride(Foundation::UserDefaults& defaults,
                                               const Foundation::Bundle& bundle) {
    auto value = defaults.objectForKey(overrideKey(bundle));
    if (!value) {
        return std::nullopt;
    }
    if (const auto* text = value->getIf<std::string>()) {
        return *text;
    }
    return std::nullopt;
}

std::optional<std::string> languageOverride(Foundation::UserDefaults& defaults,
                                            const Foundation::Bundle& bundle) {
    return validOverride(rawLanguageOverride(defaults, bundle), availableLanguages(bundle));
}

void setLanguageOverride(const std::optional<std::string>& code, Foundation::UserDefaults& defaults,
                         const Foundation::Bundle& bundle) {
    if (auto valid = validOverride(code, availableLanguages(bundle))) {
        defaults.set(*valid, overrideKey(bundle));
    } else {
        defaults.removeObject(overrideKey(bundle));
    }
}

void applyLanguage(Foundation::UserDefaults& defaults, const std::optional<std::string>& code,
                   const std::vector<std::string>& available) {
    if (auto valid = validOverride(code, normalized(available))) {
        defaults.set(Foundation::PropertyListValue::Array{*valid}, appleLanguagesKey);
    } else {
        defaults.removeObject(appleLanguagesKey);
    }
}

std::optional<std::string> applyOverrideAtLaunch() {
    auto& defaults = Foundation::UserDefaults::standard();
    try {
        applyLanguage(defaults, languageOverride(defaults), availableLanguages());
        return std::nullopt;
    } catch (const Foundation::Error& error) {
        // Settings that cannot be written cost this launch its language, not the launch.
        CoreSupport::Logger::error("Failed to apply the application language.", error.errorDescription());
        return error.errorDescription();
    }
}

std::string displayName(const std::string& code) {
    Foundation::Locale locale(code);
    if (auto name = locale.localizedStringForIdentifier(code); name && !name->empty()) {
        return *name;
    }
    auto language = Foundation::lowercased(code.substr(0, code.find_first_of("-_")));
    if (!language.empty()) {
        if (auto name = locale.localizedStringForLanguageCode(language); name && !name->empty()) {
            return *name;
        }
    }
    return code;
}

std::string systemOptionTitle(const Foundation::Bundle& bundle) {
    auto supported = availableLanguages(bundle);
    auto preferred = Foundation::Bundle::preferredLocalizations(supported, systemPreferredLanguages());
    const auto& systemLanguage = preferred.empty() ? supported.front() : preferred.front();
    auto format = bundle.localizedString("System (%@)");
    return Foundation::stringWithFormat(format, {displayName(systemLanguage)});
}

} // namespace Utils::AppLanguageResolver
