#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Foundation {

// A locale by identifier ("de", "zh-Hans", "pt_BR"): names of languages and locales in its language.
class Locale {
public:
    explicit Locale(std::string identifier) : identifier_(std::move(identifier)) {}

    const std::string& identifier() const { return identifier_; }

    // The name of a whole locale identifier in this locale's language; nothing when any of its parts has no
    // known name.
    std::optional<std::string> localizedStringForIdentifier(const std::string& identifier) const;
    // The name of a language code; nothing when the language has no known name.
    std::optional<std::string> localizedStringForLanguageCode(const std::string& languageCode) const;

    // The user's preferred languages: the "AppleLanguages" list the standard defaults see (the application's
    // own entry over the global one), else English.
    static std::vector<std::string> preferredLanguages();

    // The user's locale, from the same defaults: "AppleLocale" when set, else the first preferred language.
    static Locale current();

private:
    std::string identifier_;
};

} // namespace Foundation
