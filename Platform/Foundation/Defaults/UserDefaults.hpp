#pragma once

#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"
#include "Platform/Foundation/Values/PropertyListValue.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// Persistent key-value settings. The standard defaults are the main bundle's domain; a suite is a domain of
// its own name. Each reads its own values first, then the global domain's ("AppleLanguages" and the like).
//
// Every domain is one JSON file under `$XDG_CONFIG_HOME/deskloom/defaults/` (the name encoded so that no name
// can leave that folder), written atomically on every change under a lock shared with other processes, which
// then see the change on their next read (a file is read again when it was replaced or changed). A file that cannot
// be read reads as empty and is kept aside before it is written over (`DefaultsDomain`). Thread-safe.
class UserDefaults {
public:
    static constexpr std::string_view globalDomain = "NSGlobalDomain";

    static UserDefaults& standard();
    // `UserDefaults(suiteName:)`: nothing for the global domain's name or an empty name; the main bundle's
    // identifier gives the standard domain.
    static std::shared_ptr<UserDefaults> suite(std::string_view suiteName);

    std::optional<PropertyListValue> objectForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    // Text, or a number as text.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<PropertyListValue::Array> arrayForKey(std::string_view key) const;
    std::optional<PropertyListValue::Dictionary> dictionaryForKey(std::string_view key) const;
    // false, 0 and 0.0 when missing or not convertible; numbers and the texts "YES"/"true"/"1" convert.
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;

    void set(const PropertyListValue& value, std::string_view key);
    void removeObject(std::string_view key);

    // Every value this defaults object sees: the global domain's, overlaid by its own.
    PropertyListValue::Dictionary dictionaryRepresentation() const;

    // This defaults' own file as last read, when it could not be read; and the same once, for whoever tells the user
    // of it (nothing when it was told already).
    std::optional<UnreadableDefaultsFile> unreadableFile() const;
    std::optional<UnreadableDefaultsFile> takeUnreadableFileReport() const;

    std::optional<PropertyListValue::Dictionary> persistentDomain(std::string_view domainName) const;
    void setPersistentDomain(const PropertyListValue::Dictionary& values, std::string_view domainName);
    void removePersistentDomain(std::string_view domainName);

    explicit UserDefaults(std::shared_ptr<DefaultsDomain> domain);

private:
    std::shared_ptr<DefaultsDomain> domain_;
    std::shared_ptr<DefaultsDomain> global_;
};

} // namespace Foundation
