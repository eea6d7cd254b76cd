#pragma once

#include "Platform/Foundation/Coding/PropertyListNode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SFSymbols {

// The "name_availability" list of the glyph bundle: which symbols release introduced each symbol, and which
// system versions carry each release.
struct NameAvailabilityPlist {
    // A symbols release: a year and an optional release within it ("2020", "2020.1").
    struct SymbolsVersion {
        std::int64_t year = 0;
        std::optional<std::int64_t> release;

        // `init(string:)`: nothing for text that is not release text.
        static std::optional<SymbolsVersion> fromString(std::string_view text);
        // An absent release equals only an absent release (2020 is not 2020.0).
        friend bool operator==(const SymbolsVersion&, const SymbolsVersion&) = default;
        // By year, then release with an absent one counted as 0: 2020 and 2020.0 share a place in the order.
        friend bool operator<(const SymbolsVersion& a, const SymbolsVersion& b);
        std::size_t hashValue() const;
        std::string debugDescription() const;
    };

    // A platform version: major, then optional minor and patch.
    struct SemanticVersion {
        std::int64_t major = 0;
        std::optional<std::int64_t> minor;
        std::optional<std::int64_t> patch;

        static std::optional<SemanticVersion> fromString(std::string_view text);
        // Absent parts equal only absent parts.
        friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
        // Lexicographic over (major, minor or 0, patch or 0); 10.15 and 10.15.0 are neither before the other.
        friend bool operator<(const SemanticVersion& a, const SemanticVersion& b);
        friend bool operator>(const SemanticVersion& a, const SemanticVersion& b) { return b < a; }
        friend bool operator<=(const SemanticVersion& a, const SemanticVersion& b) { return !(b < a); }
        friend bool operator>=(const SemanticVersion& a, const SemanticVersion& b) { return !(a < b); }
        std::string debugDescription() const;
    };

    struct Platforms {
        SemanticVersion macOS;
        SemanticVersion tvOS;
        SemanticVersion watchOS;
        SemanticVersion iOS;
        SemanticVersion visionOS;
        friend bool operator==(const Platforms&, const Platforms&) = default;
    };

    struct Release {
        SymbolsVersion symbolsVersion;
        Platforms platforms;
        friend bool operator==(const Release&, const Release&) = default;
        std::string debugDescription() const;
    };

    struct Symbol {
        std::string name;
        SymbolsVersion symbolsVersion;
        friend bool operator==(const Symbol&, const Symbol&) = default;
    };

    // Sorted ascending by name.
    struct Symbols {
        std::vector<Symbol> arrayValue;
    };
    // Sorted ascending by release.
    struct Releases {
        std::vector<Release> arrayValue;
    };

    Symbols symbols;
    Releases yearToRelease;

    static NameAvailabilityPlist decodePropertyList(const Foundation::PropertyListNode& node);

    // The symbols available on the running system, ascending by name; worked out afresh on every call. A system
    // version that cannot be read as a version gives none.
    std::vector<Symbol> availableSymbols() const;
    std::string debugDescription() const;
};

// "[<title> <count> <noun>: " then the first ten items joined with ", ", then ", ...]": the lists' debug texts.
std::string plistDebugDescription(std::string_view title, std::size_t count, std::string_view noun,
                                  const std::vector<std::string>& firstItems);

} // namespace SFSymbols
