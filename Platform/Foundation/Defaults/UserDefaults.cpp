/*
 * Gives typed access to settings on top of DefaultsDomain. The typed getters go through
 * objectForKey(), which asks the object's own domain first and the global one second, and then
 * convert what they find; a missing or unsuitable value becomes an empty optional, false or zero.
 * Setters hand a small change to DefaultsDomain::update() and touch only the own domain. The
 * object itself holds just two shared domain pointers, so caching, locking and file errors all
 * belong to the domains.
 */
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace Foundation {
namespace {

// Decides which file holds the standard settings: the main bundle's identifier, or a fixed name
// when it has none.
std::string standardDomainName() {
    return Bundle::main().bundleIdentifier().value_or("Deskloom");
}

// The shortest text that reads back as the same number, whatever the locale.
std::string numberText(double value) {
    // The shortest form of a double needs at most 24 characters, so the buffer can't run out and
    // the error code needs no check. 0.5 gives "0.5" and 3.0 gives "3".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

// The domain must not be null, since the methods use it unchecked.
UserDefaults::UserDefaults(std::shared_ptr<DefaultsDomain> domain)
    : domain_(std::move(domain)), global_(DefaultsDomain::named(globalDomain)) {
}

// The domain is chosen at the first call and kept for the rest of the process; the object is never
// destroyed, so late callers can still use it.
UserDefaults& UserDefaults::standard() {
    static auto* defaults = new UserDefaults(DefaultsDomain::named(standardDomainName()));
    return *defaults;
}

// Callers must check for null. Each call makes a new object, but equal names share one
// DefaultsDomain and so see the same cache.
std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view suiteName) {
    if (suiteName.empty() || suiteName == globalDomain) {
        return nullptr;
    }
    return std::make_shared<UserDefaults>(DefaultsDomain::named(suiteName));
}

std::optional<PropertyListValue> UserDefaults::objectForKey(std::string_view key) const {
    if (auto value = domain_->value(key)) {
        return value;
    }
    // named() gives one instance per name, so comparing pointers is enough to skip a second lookup
    // in the same domain.
    if (global_ != domain_) {
        return global_->value(key);
    }
    return std::nullopt;
}

// No conversion takes place. A value of another type in the own domain yields nothing, even if the
// global domain holds data under that key, because the search stops at the first value found.
std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (const Data* data = value ? value->getIf<Data>() : nullptr) {
        return *data;
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* text = value->getIf<std::string>()) {
        return *text;
    }
    if (const auto* integer = value->getIf<std::int64_t>()) {
        return std::to_string(*integer);
    }
    if (const auto* real = value->getIf<double>()) {
        return numberText(*real);
    }
    // Booleans become digits, not words, so the text converts back through integerForKey() and
    // boolForKey().
    if (const auto* flag = value->getIf<bool>()) {
        return *flag ? "1" : "0";
    }
    return std::nullopt;
}

std::optional<PropertyListValue::Array> UserDefaults::arrayForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (const auto* array = value ? value->getIf<PropertyListValue::Array>() : nullptr) {
        return *array;
    }
    return std::nullopt;
}

std::optional<PropertyListValue::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (const auto* dictionary = value ? value->getIf<PropertyListValue::Dictionary>() : nullptr) {
        return *dictionary;
    }
    return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value) {
        return false;
    }
    if (const auto* flag = value->getIf<bool>()) {
        return *flag;
    }
    // Letter case is ignored for the two words; other text counts by its leading integer, so
    // "12abc" is true while "0" and "no" are false.
    if (const auto* text = value->getIf<std::string>()) {
        return ::strcasecmp(text->c_str(), "yes") == 0 || ::strcasecmp(text->c_str(), "true") == 0 ||
               std::atoll(text->c_str()) != 0;
    }
    // Numbers are left for integerForKey(); data, arrays and dictionaries end there as 0 and so
    // give false.
    return integerForKey(key) != 0;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    if (const auto* integer = value->getIf<std::int64_t>()) {
        return *integer;
    }
    if (const auto* real = value->getIf<double>()) {
        // Casting a double outside the int64 range is undefined behaviour. The limit lies just
        // below 2^63, about 9.223e18; NaN, infinities and anything beyond the limit give 0. Within
        // it the fraction is cut off, so -2.7 gives -2.
        if (!std::isfinite(*real) || std::fabs(*real) >= 9.2e18) {
            return 0;
        }
        return static_cast<std::int64_t>(*real);
    }
    if (const auto* flag = value->getIf<bool>()) {
        return *flag ? 1 : 0;
    }
    if (const auto* text = value->getIf<std::string>()) {
        // Reads leading digits and ignores the rest: "12px" gives 12, "px" gives 0. Numbers too
        // large stop at the int64 limits.
        return std::strtoll(text->c_str(), nullptr, 10);
    }
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    if (const auto* real = value->getIf<double>()) {
        return *real;
    }
    if (const auto* integer = value->getIf<std::int64_t>()) {
        // Integers beyond 2^53 may be rounded, as a double can't hold all of them exactly.
        return static_cast<double>(*integer);
    }
    if (const auto* flag = value->getIf<bool>()) {
        return *flag ? 1.0 : 0.0;
    }
    if (const auto* text = value->getIf<std::string>()) {
        return std::strtod(text->c_str(), nullptr);
    }
    return 0;
}

// Runs a whole read, change and write cycle on the own domain's file, and throws if the domain
// refuses the change or the write fails.
void UserDefaults::set(const PropertyListValue& value, std::string_view key) {
    domain_->update([&](PropertyListValue::Dictionary& values) { values[std::string(key)] = value; });
}

// Afterwards a global value under the same key shows through again, since only the own domain is
// changed.
void UserDefaults::removeObject(std::string_view key) {
    domain_->update([&](PropertyListValue::Dictionary& values) { values.erase(std::string(key)); });
}

PropertyListValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    PropertyListValue::Dictionary merged = global_->values();
    // values() returns a copy that lives for the whole loop, so its entries can be moved out
    // without touching the cache.
    for (auto& [key, value] : domain_->values()) {
        merged[key] = std::move(value);
    }
    return merged;
}

std::optional<UnreadableDefaultsFile> UserDefaults::unreadableFile() const { return domain_->unreadableFile(); }

std::optional<UnreadableDefaultsFile> UserDefaults::takeUnreadableFileReport() const {
    return domain_->takeUnreadableFileReport();
}

std::optional<PropertyListValue::Dictionary>
UserDefaults::persistentDomain(std::string_view domainName) const {
    auto domain = DefaultsDomain::named(domainName);
    // Tells a domain without a file from an empty one. An unreadable file does exist, so it gives
    // an empty dictionary instead of nothing.
    if (!domain->exists()) {
        return std::nullopt;
    }
    return domain->values();
}

// Replaces the whole content; keys absent from the new values are lost. Storing an empty
// dictionary in a domain without a file creates none, so persistentDomain() still returns nothing.
void UserDefaults::setPersistentDomain(const PropertyListValue::Dictionary& values,
                                       std::string_view domainName) {
    DefaultsDomain::named(domainName)->update([&](PropertyListValue::Dictionary& stored) {
        stored = values;
    });
}

void UserDefaults::removePersistentDomain(std::string_view domainName) {
    DefaultsDomain::named(domainName)->remove();
}

} // namespace Foundation
