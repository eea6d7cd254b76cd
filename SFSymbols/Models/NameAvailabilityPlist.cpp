/*
 * Decodes the list into symbols and releases, and works out which symbols the running macOS
 * carries. Release texts and platform versions go through the same dotted-number parser and differ
 * only in how many parts they allow. Decoding leaves both arrays in ascending order. A query then
 * joins them: releases whose macOS version is not above the running one form a set, and a symbol
 * is kept when its version is in that set.
 */
#include "SFSymbols/Models/NameAvailabilityPlist.hpp"

#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "SFSymbols/Models/SFSymbol.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace SFSymbols {
namespace {

// An optional sign, then one or more decimal digits, within the signed 64-bit range; nothing else.
std::optional<std::int64_t> parseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        // The sign is taken off here because from_chars accepts no plus sign, and no minus for an
        // unsigned type. Only one is removed, so "+-5" fails the digit check below.
        text.remove_prefix(1);
    }
    // A lone sign leaves empty text and is refused here. Checking every character also rules out
    // spaces and trailing letters.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // Read the magnitude as unsigned, so that the most negative number fits too.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // With only digits left, this catches a magnitude too large for 64 unsigned bits.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // The negative range reaches one further than the positive: 9223372036854775808 is accepted
    // with a minus sign and refused without. That one value is returned as the minimum directly,
    // because its magnitude does not fit the signed type and so cannot be converted and then
    // negated.
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > limit + 1) {
            return std::nullopt;
        }
        return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(magnitude);
}

// The text split at every full stop, each part a number; nothing when a part is not.
std::optional<std::vector<std::int64_t>> numbers(std::string_view text) {
    std::vector<std::int64_t> parts;
    for (;;) {
        // "2020.1" gives 2020, then 1. With no stop left, substr takes the rest of the text. Empty
        // text, "2020." and "1..2" each yield an empty part and are refused, so a result holds at
        // least one number.
        auto stop = text.find('.');
        auto number = parseNumber(text.substr(0, stop));
        if (!number) {
            return std::nullopt;
        }
        parts.push_back(*number);
        if (stop == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(stop + 1);
    }
}

std::vector<std::string> firstTen(const std::vector<std::string>& items) {
    return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(items.size(), 10))};
}

NameAvailabilityPlist::SemanticVersion decodeVersion(const Foundation::PropertyListNode& node) {
    auto text = node.decode<std::string>();
    auto version = NameAvailabilityPlist::SemanticVersion::fromString(text);
    if (!version) {
        // The dereference below relies on this call not returning.
        node.dataCorrupted("Unexpected semantic version '" + text + "'");
    }
    return *version;
}

NameAvailabilityPlist::Platforms decodePlatforms(const Foundation::PropertyListNode& node) {
    // The braces fill the fields by position, so this order must match the declaration of
    // Platforms; a swap would still compile, as the fields share one type.
    return NameAvailabilityPlist::Platforms{decodeVersion(node["macOS"]), decodeVersion(node["tvOS"]),
                                            decodeVersion(node["watchOS"]), decodeVersion(node["iOS"]),
                                            decodeVersion(node["visionOS"])};
}

struct SymbolsVersionHash {
    std::size_t operator()(const NameAvailabilityPlist::SymbolsVersion& version) const { return version.hashValue(); }
};

} // namespace

std::optional<NameAvailabilityPlist::SymbolsVersion> NameAvailabilityPlist::SymbolsVersion::fromString(std::string_view text) {
    auto parts = numbers(text);
    // The first part can be read without a size check because numbers() returns no empty list.
    // "2020.1.2" has three parts and is refused.
    if (!parts || parts->size() > 2) {
        return std::nullopt;
    }
    SymbolsVersion version{(*parts)[0], std::nullopt};
    if (parts->size() == 2) {
        version.release = (*parts)[1];
    }
    return version;
}

bool operator<(const NameAvailabilityPlist::SymbolsVersion& a, const NameAvailabilityPlist::SymbolsVersion& b) {
    if (a.year != b.year) {
        return a.year < b.year;
    }
    // Two versions can tie here and still be unequal, so a tie in this order must not be taken for
    // equality.
    return a.release.value_or(0) < b.release.value_or(0);
}

std::size_t NameAvailabilityPlist::SymbolsVersion::hashValue() const {
    std::size_t seed = 0;
    hashCombine(seed, std::hash<std::int64_t>{}(year));
    // Whether a release is present is hashed as well, in step with equality, which tells 2020 from
    // 2020.0.
    hashCombine(seed, release ? 1 : 0);
    if (release) {
        hashCombine(seed, std::hash<std::int64_t>{}(*release));
    }
    return seed;
}

std::string NameAvailabilityPlist::SymbolsVersion::debugDescription() const {
    return std::to_string(year) + (release ? "." + std::to_string(*release) : "");
}

std::optional<NameAvailabilityPlist::SemanticVersion> NameAvailabilityPlist::SemanticVersion::fromString(std::string_view text) {
    auto parts = numbers(text);
    // "10.15" gives major 10, minor 15 and no patch; a fourth part makes the text invalid.
    if (!parts || parts->size() > 3) {
        return std::nullopt;
    }
    SemanticVersion version{(*parts)[0], std::nullopt, std::nullopt};
    if (parts->size() >= 2) {
        version.minor = (*parts)[1];
    }
    if (parts->size() == 3) {
        version.patch = (*parts)[2];
    }
    return version;
}

bool operator<(const NameAvailabilityPlist::SemanticVersion& a, const NameAvailabilityPlist::SemanticVersion& b) {
    auto key = [](const NameAvailabilityPlist::SemanticVersion& version) {
        // Tuples compare numerically from the left, so 10.9 comes before 10.15, which comparing
        // the texts would reverse.
        return std::make_tuple(version.major, version.minor.value_or(0), version.patch.value_or(0));
    };
    return key(a) < key(b);
}

std::string NameAvailabilityPlist::SemanticVersion::debugDescription() const {
    std::string text = std::to_string(major);
    if (minor) {
        text += "." + std::to_string(*minor);
        // A patch is printed only after a minor; without one, it would read as the minor.
        if (patch) {
            text += "." + std::to_string(*patch);
        }
    }
    return text;
}

std::string NameAvailabilityPlist::Release::debugDescription() const {
    return "[Release " + symbolsVersion.debugDescription() + "]";
}

NameAvailabilityPlist NameAvailabilityPlist::decodePropertyList(const Foundation::PropertyListNode& node) {
    NameAvailabilityPlist plist;
    auto symbols = node["symbols"];
    // A dictionary iterates its names in byte order, which is Unicode scalar order for UTF-8: already sorted.
    for (const auto& [name, value] : symbols.dictionary()) {
        auto entry = symbols.entry(name, value);
        auto text = entry.decode<std::string>();
        auto version = SymbolsVersion::fromString(text);
        if (!version) {
            entry.dataCorrupted("Unexpected calendar release '" + text + "'");
        }
        // Appending in iteration order is what keeps the array sorted by name; no sort follows.
        plist.symbols.arrayValue.push_back(Symbol{name, *version});
    }
    auto releases = node["year_to_release"];
    for (const auto& [key, value] : releases.dictionary()) {
        auto platforms = decodePlatforms(releases.entry(key, value));
        // A key that is no release text is passed over; its platforms still had to decode.
        if (auto version = SymbolsVersion::fromString(key)) {
            plist.yearToRelease.arrayValue.push_back(Release{*version, platforms});
        }
    }
    // The keys' byte order is not release order: "2020.10" comes before "2020.2" as text but after
    // it as a release. The stable sort leaves ties such as "2020" and "2020.0" in key order.
    std::stable_sort(plist.yearToRelease.arrayValue.begin(), plist.yearToRelease.arrayValue.end(),
                     [](const Release& a, const Release& b) { return a.symbolsVersion < b.symbolsVersion; });
    return plist;
}

std::vector<NameAvailabilityPlist::Symbol> NameAvailabilityPlist::availableSymbols() const {
    auto system = Foundation::ProcessInfo::processInfo().operatingSystemVersion();
    // The running version has all three parts, yet a release listed for 14.0 still counts on
    // 14.0.0, since the comparison reads an absent patch as 0.
    auto running = SemanticVersion::fromString(std::to_string(system.majorVersion) + "." +
                                               std::to_string(system.minorVersion) + "." +
                                               std::to_string(system.patchVersion));
    if (!running) {
        return {};
    }
    // Lookup goes by equality, not by the order: a symbol introduced in 2020 is not found through
    // a release keyed "2020.0".
    std::unordered_set<SymbolsVersion, SymbolsVersionHash> carried;
    for (const auto& release : yearToRelease.arrayValue) {
        if (release.platforms.macOS <= *running) {
            carried.insert(release.symbolsVersion);
        }
    }
    std::vector<Symbol> available;
    // Filtering in stored order keeps the result ascending by name.
    for (const auto& symbol : symbols.arrayValue) {
        if (carried.count(symbol.symbolsVersion)) {
            available.push_back(symbol);
        }
    }
    return available;
}

std::string NameAvailabilityPlist::debugDescription() const {
    // The count and names cover what the running system carries, not all that was decoded, so the
    // text can differ between systems.
    auto available = availableSymbols();
    std::vector<std::string> names;
    for (std::size_t index = 0; index < available.size() && index < 10; ++index) {
        names.push_back(available[index].name);
    }
    return plistDebugDescription("NameAvailabilityPlist", available.size(), "symbols", names);
}

std::string plistDebugDescription(std::string_view title, std::size_t count, std::string_view noun,
                                  const std::vector<std::string>& firstItems) {
    std::string text = "[" + std::string(title) + " " + std::to_string(count) + " " + std::string(noun) + ": ";
    // The count is printed as given and not checked against the items. Title T, count 2, noun
    // symbols and items a and b give "[T 2 symbols: a, b, ...]"; the ending is the same whether or
    // not items were cut.
    auto items = firstTen(firstItems);
    for (std::size_t index = 0; index < items.size(); ++index) {
        text += (index == 0 ? "" : ", ") + items[index];
    }
    return text + ", ...]";
}

} // namespace SFSymbols
