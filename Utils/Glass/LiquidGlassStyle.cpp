/*
 * Builds, hashes and converts a glass style to and from JSON. The scheme has two readings: the
 * public accessor depends on the running system, while hashing and encoding take the stored value,
 * so neither changes with the system version. Encoding and decoding share one pair of text
 * conversions, whose words must stay in step because saved styles contain them.
 */
#include "Utils/Glass/LiquidGlassStyle.hpp"

#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Utils/Color/Color+Hex.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace Utils {

namespace {

void feedGlassStyleHash(std::size_t& seed, std::size_t value) {
    // The shifted copies of the seed make the result depend on the order in which values are fed.
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

std::optional<std::string> colorSchemeText(std::optional<SwiftUI::ColorScheme> scheme) {
    if (!scheme) {
        return std::nullopt;
    }
    switch (*scheme) {
    case SwiftUI::ColorScheme::light:
        return "light";
    case SwiftUI::ColorScheme::dark:
        return "dark";
    }
    // Reached only for a value that is neither enumerator, which is then stored as no scheme.
    return std::nullopt;
}

std::optional<SwiftUI::ColorScheme> colorSchemeFromText(const std::optional<std::string>& text) {
    // An absent text compares unequal to both words, so it needs no check of its own and ends as
    // no scheme.
    if (text == "light") {
        return SwiftUI::ColorScheme::light;
    }
    if (text == "dark") {
        return SwiftUI::ColorScheme::dark;
    }
    return std::nullopt;
}

} // namespace

LiquidGlassStyle::LiquidGlassStyle(std::int64_t variant, std::optional<SwiftUI::Color> tintColor,
                                   std::optional<SwiftUI::ColorScheme> colorScheme)
    : variant(variant), tintColor(std::move(tintColor)), _colorScheme(colorScheme) {
}

std::optional<SwiftUI::ColorScheme> LiquidGlassStyle::colorScheme() const {
    if (!Foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0})) {
        return std::nullopt;
    }
    return _colorScheme;
}

std::size_t LiquidGlassStyle::hashValue() const {
    std::size_t seed = 0;
    feedGlassStyleHash(seed, std::hash<std::int64_t>{}(variant));
    // A presence flag goes in before each optional value, so a missing tint and a missing scheme
    // feed different sequences from present ones.
    feedGlassStyleHash(seed, tintColor ? 1 : 0);
    if (tintColor) {
        feedGlassStyleHash(seed, tintColor->hashValue());
    }
    feedGlassStyleHash(seed, _colorScheme ? 1 : 0);
    if (_colorScheme) {
        feedGlassStyleHash(seed, std::hash<int>{}(static_cast<int>(*_colorScheme)));
    }
    return seed;
}

void to_json(nlohmann::json& json, const LiquidGlassStyle& style) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(style.variant, {"variant"});
    if (style.tintColor) {
        container.encodeForAlternativeKeys(hexString(*style.tintColor), {"tintColor"});
    }
    container.encodeForAlternativeKeys(colorSchemeText(style.storedColorScheme()), {"_colorScheme"});
}

void from_json(const nlohmann::json& json, LiquidGlassStyle& style) {
    CodingSupport::KeyedDecodingContainer container(json);
    auto variant = container.decodeForAlternativeKeys<std::int64_t>({"variant"});
    auto tintText = container.decodeForAlternativeKeys<std::optional<std::string>>({"tintColor"});
    std::optional<SwiftUI::Color> tint;
    // Empty text counts as no tint and never reaches the hex parser.
    if (tintText && !tintText->empty()) {
        tint = colorFromHexString(*tintText);
    }
    auto scheme =
        colorSchemeFromText(container.decodeForAlternativeKeys<std::optional<std::string>>({"_colorScheme"}));
    // Assigned only after every key has been read, so a decoding failure leaves the caller's style
    // as it was.
    style = LiquidGlassStyle(variant, std::move(tint), scheme);
}

} // namespace Utils
