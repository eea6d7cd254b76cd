/*
 * Looks up display names of locales and languages in ICU and reads the user's language choice from
 * the standard defaults. Both name lookups go through one helper that supplies the buffer and
 * turns a failure or a fallback into no name. The current locale falls back on the list of
 * preferred languages.
 */
#include "Platform/Foundation/Formatting/Locale.hpp"

#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Formatting/UnicodeText.hpp"

#include <unicode/uloc.h>

namespace Foundation {

namespace {

// ICU names what it knows and echoes the raw code for what it does not, with a warning: that counts as no
// name.
template <class Lookup> std::optional<std::string> knownName(Lookup lookup) {
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    // A name longer than the buffer comes back as an overflow failure and so counts as no name.
    int32_t length = lookup(buffer, static_cast<int32_t>(std::size(buffer)), &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0) {
        return std::nullopt;
    }
    return detail::toUTF8(
        std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length)));
}

} // namespace

std::optional<std::string> Locale::localizedStringForIdentifier(const std::string& identifier) const {
    return knownName([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        // The first identifier is the one to be named, the second sets the language of the answer.
        return uloc_getDisplayName(identifier.c_str(), identifier_.c_str(), buffer, capacity, status);
    });
}

std::optional<std::string> Locale::localizedStringForLanguageCode(const std::string& languageCode) const {
    if (languageCode.empty()) {
        return std::nullopt;
    }
    return knownName([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        return uloc_getDisplayLanguage(languageCode.c_str(), identifier_.c_str(), buffer, capacity, status);
    });
}

std::vector<std::string> Locale::preferredLanguages() {
    std::vector<std::string> languages;
    if (auto list = UserDefaults::standard().arrayForKey("AppleLanguages")) {
        for (const auto& entry : *list) {
            // Entries that are not strings are skipped and do not spoil the rest of the list.
            if (const auto* text = entry.getIf<std::string>()) {
                languages.push_back(*text);
            }
        }
    }
    if (languages.empty()) {
        // Keeps the list from ever being empty, which current() relies on when it takes the front
        // entry.
        languages.emplace_back("en");
    }
    return languages;
}

Locale Locale::current() {
    // An empty entry counts as unset, so it does not hide the preferred languages.
    if (auto identifier = UserDefaults::standard().stringForKey("AppleLocale");
        identifier && !identifier->empty()) {
        return Locale(*identifier);
    }
    return Locale(preferredLanguages().front());
}

} // namespace Foundation
