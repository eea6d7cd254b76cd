/*
 * Checks how a glass style is read from JSON, written back, compared and hashed, under both an
 * older and a newer system version. The stored colour scheme is the same on both systems, but the
 * effective one is reported only from version 26 on. Tests switch the process-wide version with a
 * scoped helper that puts the previous one back, so they do not affect each other.
 */
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Utils/Glass/LiquidGlassStyle.hpp"
#include "coding-support/Containers/KeyLookupFailure.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace LiquidGlassStyleTests {

using SwiftUI::Color;
using SwiftUI::ColorScheme;
using Utils::LiquidGlassStyle;

// The running system's version for one scope.
class SystemVersion {
public:
    // The old version and build are read in the initializers, before the body overwrites the
    // version. The build string is passed through unchanged, so only the version differs inside
    // the scope.
    explicit SystemVersion(int major)
        : previous_(Foundation::ProcessInfo::processInfo().operatingSystemVersion()),
          build_(Foundation::ProcessInfo::processInfo().operatingSystemBuild()) {
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({major, 0, 0}, build_);
    }
    // Nested scopes unwind in reverse, each restoring what it found on entry. Copying is ruled out
    // below because a copy's destructor would restore the version a second time, possibly too
    // early.
    ~SystemVersion() { Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(previous_, build_); }
    SystemVersion(const SystemVersion&) = delete;
    SystemVersion& operator=(const SystemVersion&) = delete;

private:
    Foundation::OperatingSystemVersion previous_;
    std::string build_;
};

Color srgb(double red, double green, double blue, double opacity) {
    return Color(Color::RGBColorSpace::sRGB, red, green, blue, opacity);
}

TEST(LiquidGlassStyle, StoredFormTableBothWaysOnOlderAndNewerSystems) {
    struct Case {
        std::string label;
        std::string stored;
        std::optional<LiquidGlassStyle> decoded; // none: decoding fails
        std::string encoded;                     // what the decoded style writes back
    };
    // The alpha byte 80 in hex is 128, so the matching opacity is 128 / 255 and not exactly 0.5.
    const auto halfRed = srgb(1, 0, 0, 128.0 / 255.0);
    // A missing or non-numeric variant makes decoding fail, whereas a bad optional field is
    // tolerated. An empty or null tint and a scheme in the wrong case are dropped; a tint of five
    // digits becomes opaque black. Three digits are doubled, so f00 reads as ff0000 with full
    // opacity. Writing back normalizes to eight lowercase digits, so the encoded text can differ
    // from the stored one.
    const std::vector<Case> cases = {
        {"variant only", R"({"variant":3})", LiquidGlassStyle(3), R"({"variant":3})"},
        {"all three", R"({"variant":5,"tintColor":"#FF000080","_colorScheme":"dark"})",
         LiquidGlassStyle(5, halfRed, ColorScheme::dark), R"({"variant":5,"tintColor":"#ff000080","_colorScheme":"dark"})"},
        {"light scheme kept", R"({"variant":2,"_colorScheme":"light"})", LiquidGlassStyle(2, std::nullopt, ColorScheme::light),
         R"({"variant":2,"_colorScheme":"light"})"},
        {"tint without variant", R"({"tintColor":"#ff0000ff"})", std::nullopt, ""},
        {"variant not a number", R"({"variant":"three"})", std::nullopt, ""},
        {"variant an object", R"({"variant":{}})", std::nullopt, ""},
        {"empty tint", R"({"variant":1,"tintColor":""})", LiquidGlassStyle(1), R"({"variant":1})"},
        {"null tint", R"({"variant":1,"tintColor":null})", LiquidGlassStyle(1), R"({"variant":1})"},
        {"five digits", R"({"variant":1,"tintColor":"12345"})", LiquidGlassStyle(1, srgb(0, 0, 0, 1)),
         R"({"variant":1,"tintColor":"#000000ff"})"},
        {"three digits", R"({"variant":1,"tintColor":"f00"})", LiquidGlassStyle(1, srgb(1, 0, 0, 1)),
         R"({"variant":1,"tintColor":"#ff0000ff"})"},
        {"scheme in other case", R"({"variant":1,"_colorScheme":"Dark"})", LiquidGlassStyle(1), R"({"variant":1})"},
        {"unknown keys ignored", R"({"variant":-4,"version":2})", LiquidGlassStyle(-4), R"({"variant":-4})"},
    };
    for (int major : {15, 26}) {
        SystemVersion system(major);
        for (const auto& entry : cases) {
            SCOPED_TRACE(entry.label + " on macOS " + std::to_string(major));
            const auto stored = nlohmann::json::parse(entry.stored);
            if (!entry.decoded) {
                // There is no decoded style to compare in this case, so the loop moves on after
                // checking the exception's type.
                EXPECT_THROW(stored.get<LiquidGlassStyle>(), CodingSupport::KeyLookupFailure);
                continue;
            }
            const auto style = stored.get<LiquidGlassStyle>();
            EXPECT_EQ(style, *entry.decoded);
            EXPECT_EQ(style.storedColorScheme(), entry.decoded->storedColorScheme());
            // The stored scheme must survive on both systems, while the effective one is empty
            // below version 26. That keeps a style saved on a newer system intact when an older
            // one loads it.
            EXPECT_EQ(style.colorScheme(), major >= 26 ? entry.decoded->storedColorScheme() : std::nullopt);
            // Both sides are compared as JSON values, so key order does not matter, but an unset
            // field must be left out rather than written as null.
            EXPECT_EQ(nlohmann::json(style), nlohmann::json::parse(entry.encoded));
        }
    }
}

TEST(LiquidGlassStyle, FailureTextNamesTheVariantKey) {
    try {
        (void)nlohmann::json::parse(R"({"tintColor":"#fff"})").get<LiquidGlassStyle>();
        FAIL() << "decoded without a variant";
    } catch (const CodingSupport::KeyLookupFailure& failure) {
        // The fixed start of the message and the key's name are searched for separately, so the
        // text between them may vary.
        EXPECT_NE(std::string(failure.what()).find("decode failure: keys: "), std::string::npos) << failure.what();
        EXPECT_NE(std::string(failure.what()).find("variant"), std::string::npos) << failure.what();
    }
}

TEST(LiquidGlassStyle, EqualityAndHashingUseTheStoredSchemeOnEverySystem) {
    for (int major : {15, 26}) {
        SystemVersion system(major);
        SCOPED_TRACE("macOS " + std::to_string(major));
        // The three styles share a variant and have no tint, so the scheme alone has to tell them
        // apart, even on version 15 where the effective scheme is empty for all of them.
        const LiquidGlassStyle none(3);
        const LiquidGlassStyle light(3, std::nullopt, ColorScheme::light);
        const LiquidGlassStyle dark(3, std::nullopt, ColorScheme::dark);
        EXPECT_NE(none, light);
        EXPECT_NE(light, dark);
        EXPECT_EQ(light, LiquidGlassStyle(3, std::nullopt, ColorScheme::light));
        const std::hash<LiquidGlassStyle> hash;
        // Equal styles must hash alike for use in hashed containers. Unequal hashes are not
        // guaranteed in general; these checks show that the scheme takes part in the hash.
        EXPECT_NE(hash(none), hash(light));
        EXPECT_NE(hash(light), hash(dark));
        EXPECT_EQ(hash(light), hash(LiquidGlassStyle(3, std::nullopt, ColorScheme::light)));

        // A tint is compared as a colour: the same components from hex and from numbers are one tint.
        const auto fromHex = nlohmann::json::parse(R"({"variant":3,"tintColor":"#00ff00ff"})").get<LiquidGlassStyle>();
        EXPECT_EQ(fromHex, LiquidGlassStyle(3, srgb(0, 1, 0, 1)));
        EXPECT_EQ(hash(fromHex), hash(LiquidGlassStyle(3, srgb(0, 1, 0, 1))));
        EXPECT_NE(fromHex, none);
        EXPECT_NE(hash(fromHex), hash(none));
    }
}

TEST(LiquidGlassStyle, SettingTheSchemeOnAnOlderSystemStoresIt) {
    SystemVersion system(15);
    LiquidGlassStyle style(3);
    style.setColorScheme(ColorScheme::dark);
    // The setter stores the scheme although the getter still reports none on version 15; the JSON
    // below reveals the stored value.
    EXPECT_EQ(style.colorScheme(), std::nullopt);
    EXPECT_EQ(nlohmann::json(style), nlohmann::json::parse(R"({"variant":3,"_colorScheme":"dark"})"));
    // This scope opens inside the first one, so it is destroyed first and returns to 15, after
    // which the outer one restores the original version. The same style object now reports its
    // scheme without being set again, so the version is consulted at each read.
    SystemVersion newer(26);
    EXPECT_EQ(style.colorScheme(), ColorScheme::dark);
}

} // namespace LiquidGlassStyleTests
