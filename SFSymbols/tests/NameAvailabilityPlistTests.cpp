/*
 * Checks how symbol release data is decoded from property lists and turned into the names that a
 * given macOS version may show. The tests build dictionaries in memory, send them through XML and
 * inspect the decoded model. Symbols name a release and a table maps releases to platform
 * versions, so availability rests on the parsing, equality and ordering tested first. Where the
 * system version matters, a scope object sets it before the model is asked. The last tests cover
 * short descriptions and the picker's category order.
 */
#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "SFSymbols/Models/CategoriesPlist.hpp"
#include "SFSymbols/Models/NameAvailabilityPlist.hpp"
#include "SFSymbols/Models/SFSymbol.hpp"
#include "SFSymbols/Models/SymbolCategoriesPlist.hpp"
#include "SFSymbols/Models/SymbolOrderPlist.hpp"
#include "SFSymbols/Models/SymbolSearchPlist.hpp"
#include "SFSymbols/tests/SymbolTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NameAvailabilityPlistTests {

namespace {

using SFSymbols::NameAvailabilityPlist;
using Version = NameAvailabilityPlist::SymbolsVersion;
using Semantic = NameAvailabilityPlist::SemanticVersion;
using Foundation::PropertyListValue;

using AvailabilitySystemVersion = SymbolTestSupport::SystemVersionScope;

// Only the macOS version matters to these tests, but all five keys must be there, since a release
// without visionOS fails to decode.
PropertyListValue::Dictionary availabilityPlatforms(const std::string& macOS) {
    return PropertyListValue::Dictionary{
        {"macOS", macOS}, {"iOS", "17.0"}, {"tvOS", "17.0"}, {"watchOS", "10.0"}, {"visionOS", "1.0"}};
}

// Goes through XML instead of handing the value over, so the model is decoded from serialized
// data. A rejected value leaves here as the DecodingError that the failure tests catch.
template <class Model> Model decodeAvailabilityModel(const PropertyListValue& value) {
    return Foundation::PropertyListDecoder().decode<Model>(
        Foundation::PropertyListEncoder::serialize(value, Foundation::PropertyListFormat::xml));
}

std::vector<std::string> availableNames(const NameAvailabilityPlist& plist) {
    std::vector<std::string> names;
    for (const auto& symbol : plist.availableSymbols()) {
        names.push_back(symbol.name);
    }
    return names;
}

} // namespace

TEST(NameAvailabilityPlist, ReleaseAndVersionTextsHaveOneSyntax) {
    struct ReleaseCase {
        const char* text;
        std::optional<Version> expected;
    };
    // Each part may carry its own sign, so "+2020.-1" has the parts 2020 and -1. Parts are 64-bit:
    // -9223372036854775808 just fits, while 9223372036854775808 is one above the largest and gives
    // no value instead of wrapping round. The whole text must match: spaces are not trimmed and a
    // valid start such as "2021" in "2021.x" is not kept.
    const ReleaseCase releases[] = {
        {"2019", Version{2019, std::nullopt}},
        {"2020.1", Version{2020, 1}},
        {"+2020.-1", Version{2020, -1}},
        {"-9223372036854775808", Version{INT64_MIN, std::nullopt}},
        {"9223372036854775808", std::nullopt},
        {"2020.", std::nullopt},
        {".1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"", std::nullopt},
        {" 2020", std::nullopt},
        {"2021.x", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& sample : releases) {
        EXPECT_EQ(Version::fromString(sample.text), sample.expected) << sample.text;
    }
    struct VersionCase {
        const char* text;
        std::optional<Semantic> expected;
    };
    const VersionCase versions[] = {
        {"14", Semantic{14, std::nullopt, std::nullopt}},
        {"10.15", Semantic{10, 15, std::nullopt}},
        {"14.4.1", Semantic{14, 4, 1}},
        {"1.2.3.4", std::nullopt},
        {"14..1", std::nullopt},
        {"fourteen", std::nullopt},
    };
    for (const auto& sample : versions) {
        EXPECT_EQ(Semantic::fromString(sample.text), sample.expected) << sample.text;
    }
}

// "2020" and "2020.0" are neither smaller nor greater than one another, yet unequal. Replacing ==
// by a pair of < checks would therefore merge releases that the lookup keeps apart.
TEST(NameAvailabilityPlist, OrderingCountsAbsentPartsAsZeroButEqualityDoesNot) {
    auto release = [](const char* text) { return *Version::fromString(text); };
    auto version = [](const char* text) { return *Semantic::fromString(text); };
    EXPECT_FALSE(release("2020") == release("2020.0"));
    EXPECT_FALSE(release("2020") < release("2020.0"));
    EXPECT_FALSE(release("2020.0") < release("2020"));
    EXPECT_TRUE(release("2020") < release("2020.1"));
    EXPECT_TRUE(release("2019.9") < release("2020"));
    EXPECT_NE(release("2020").hashValue(), release("2020.0").hashValue());

    EXPECT_FALSE(version("10.15") == version("10.15.0"));
    EXPECT_TRUE(version("10.15") <= version("10.15.0"));
    EXPECT_TRUE(version("10.15") >= version("10.15.0"));
    EXPECT_TRUE(version("14") < version("14.4"));
    EXPECT_TRUE(version("14.4.1") > version("14.4"));
    // Parts compare as numbers; as text, "9.9.9" would come after "10".
    EXPECT_TRUE(version("9.9.9") < version("10"));
}

// A symbol's release is looked up in year_to_release, then the macOS version found there is
// compared with the system's. For 14.4.1, "2023" leads to 14 and "2023.4" to 14.4, both low
// enough; "2023.5" leads to 14.5 and "2024" to 15, both too high; "2022" has no row.
TEST(NameAvailabilityPlist, ASymbolIsAvailableWhenItsReleaseIsListedForThisSystemOrEarlier) {
    AvailabilitySystemVersion system({14, 4, 1});
    // "epsilon.zero" asks for 2021 while the table has 2021.0. A lookup built on < would match the
    // two and let the symbol in, as its version 12 is below 14.4.1.
    auto plist = decodeAvailabilityModel<NameAvailabilityPlist>(PropertyListValue::Dictionary{
        {"symbols", PropertyListValue::Dictionary{{"zeta.macos14", "2023"},
                                                  {"alpha.macos14.4", "2023.4"},
                                                  {"beta.macos14.5", "2023.5"},
                                                  {"gamma.macos15", "2024"},
                                                  {"delta.unlisted", "2022"},
                                                  {"epsilon.zero", "2021"}}},
        {"year_to_release", PropertyListValue::Dictionary{{"2023", availabilityPlatforms("14")},
                                                          {"2023.4", availabilityPlatforms("14.4")},
                                                          {"2023.5", availabilityPlatforms("14.5")},
                                                          {"2024", availabilityPlatforms("15")},
                                                          {"2021.0", availabilityPlatforms("12")},
                                                          {"not a release", availabilityPlatforms("1")}}}});
    // Names ascending; 2021 is not 2021.0; a release newer than 14.4.1 or not listed is left out.
    EXPECT_EQ(availableNames(plist), (std::vector<std::string>{"alpha.macos14.4", "zeta.macos14"}));
    // Six keys go in and five releases come out, oldest first. This has to be an ASSERT, because
    // front() and back() below need a list that is not empty.
    ASSERT_EQ(plist.yearToRelease.arrayValue.size(), 5u) << "the word key is skipped";
    EXPECT_EQ(plist.yearToRelease.arrayValue.front().debugDescription(), "[Release 2021.0]");
    EXPECT_EQ(plist.yearToRelease.arrayValue.back().debugDescription(), "[Release 2024]");

    // The same decoded plist is asked again. At 15.0.0 the releases 2023.5 and 2024 qualify too,
    // which makes four; 2022 and 2021 still find no row.
    AvailabilitySystemVersion later({15, 0, 0});
    EXPECT_EQ(availableNames(plist).size(), 4u) << "worked out afresh on every use";
}

// Values are treated more strictly than keys: the test above skips an unreadable release used as a
// key of year_to_release, but here one unreadable value stops the whole decode.
TEST(NameAvailabilityPlist, BadTextsFailTheWholeFile) {
    // Returns "decoded" if nothing is thrown, so an unexpected success shows up as a text
    // mismatch.
    auto decodeFailure = [](const PropertyListValue& value) -> std::string {
        try {
            decodeAvailabilityModel<NameAvailabilityPlist>(value);
        } catch (const Foundation::DecodingError& error) {
            return error.debugDescription();
        }
        return "decoded";
    };
    PropertyListValue::Dictionary releases{{"2021", availabilityPlatforms("12")}};
    EXPECT_EQ(decodeFailure(PropertyListValue::Dictionary{{"symbols", PropertyListValue::Dictionary{{"a", "2021.x"}}},
                                                          {"year_to_release", releases}}),
              "Unexpected calendar release '2021.x'");
    auto badVersion = releases;
    badVersion["2021"] = availabilityPlatforms("12.a");
    EXPECT_EQ(decodeFailure(PropertyListValue::Dictionary{{"symbols", PropertyListValue::Dictionary{}},
                                                          {"year_to_release", badVersion}}),
              "Unexpected semantic version '12.a'");
    auto noVision = availabilityPlatforms("12");
    noVision.erase("visionOS");
    try {
        decodeAvailabilityModel<NameAvailabilityPlist>(PropertyListValue::Dictionary{
            {"symbols", PropertyListValue::Dictionary{}},
            {"year_to_release", PropertyListValue::Dictionary{{"2021", noVision}}}});
        ADD_FAILURE() << "decoded without visionOS";
    } catch (const Foundation::DecodingError& error) {
        EXPECT_EQ(error.kind(), Foundation::DecodingError::Kind::keyNotFound);
        // The path ends at the release whose table lacks the key; the missing "visionOS" itself is
        // not in it.
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"year_to_release", "2021"}));
    }
}

// The count covers all entries, but at most ten are named. The ending ", ...]" appears with twelve
// entries, with one and with none.
TEST(NameAvailabilityPlist, TheListsDescribeThemselvesWithTheirFirstTenEntries) {
    AvailabilitySystemVersion system({15, 0, 0});
    std::vector<std::string> twelve;
    PropertyListValue::Array orderArray;
    PropertyListValue::Dictionary symbolReleases;
    PropertyListValue::Dictionary terms;
    PropertyListValue::Array categoryArray;
    for (int index = 0; index < 12; ++index) {
        // Starting at 10 keeps all names at two digits, so text order equals counting order. With
        // s1 to s12, "s10" would sort before "s2".
        auto name = "s" + std::to_string(index + 10);
        twelve.push_back(name);
        orderArray.emplace_back(name);
        symbolReleases.emplace(name, "2019");
        terms.emplace(name, PropertyListValue::Array{"word"});
        // Sorted as text, k10 and k11 would come right after k1. The expected text goes on with
        // k2, so categories keep their array order.
        categoryArray.emplace_back(PropertyListValue::Dictionary{{"key", "k" + std::to_string(index)}, {"icon", name}});
    }
    const std::string firstTen = "s10, s11, s12, s13, s14, s15, s16, s17, s18, s19, ...]";
    struct Case {
        std::string text;
        std::string expected;
    };
    // A version's text stops at the first absent part: 14 without a minor but with patch 2 prints
    // as "14".
    const Case cases[] = {
        {decodeAvailabilityModel<SFSymbols::SymbolOrderPlist>(orderArray).debugDescription(),
         "[SymbolOrderPlist 12 symbols: " + firstTen},
        {decodeAvailabilityModel<SFSymbols::SymbolSearchPlist>(terms).debugDescription(),
         "[SymbolSearchPlist 12 symbols: " + firstTen},
        {decodeAvailabilityModel<SFSymbols::SymbolCategoriesPlist>(terms).debugDescription(),
         "[SymbolCategoriesPlist 12 symbols: " + firstTen},
        {decodeAvailabilityModel<SFSymbols::CategoriesPlist>(categoryArray).debugDescription(),
         "[CategoriesPlist 12 categories: k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, ...]"},
        {decodeAvailabilityModel<NameAvailabilityPlist>(PropertyListValue::Dictionary{
             {"symbols", symbolReleases},
             {"year_to_release", PropertyListValue::Dictionary{{"2019", availabilityPlatforms("10.15")}}}})
             .debugDescription(),
         "[NameAvailabilityPlist 12 symbols: " + firstTen},
        {decodeAvailabilityModel<NameAvailabilityPlist>(PropertyListValue::Dictionary{
             {"symbols", PropertyListValue::Dictionary{}}, {"year_to_release", PropertyListValue::Dictionary{}}})
             .debugDescription(),
         "[NameAvailabilityPlist 0 symbols: , ...]"},
        {decodeAvailabilityModel<SFSymbols::SymbolOrderPlist>(PropertyListValue::Array{"one"}).debugDescription(),
         "[SymbolOrderPlist 1 symbols: one, ...]"},
        {Version{2020, 1}.debugDescription(), "2020.1"},
        {Semantic{14, std::nullopt, 2}.debugDescription(), "14"},
        {Semantic{14, 4, 1}.debugDescription(), "14.4.1"},
    };
    for (const auto& sample : cases) {
        EXPECT_EQ(sample.text, sample.expected);
    }
}

// "variable" and "multicolor" leave the third and fifth places for the end, while "draw", "home"
// and "shapes" keep their order among themselves.
TEST(SFSymbolCategory, PickerCategoriesDropWhatIsNewAndMoveVariableAndMulticolourToTheEnd) {
    std::vector<SFSymbols::SFSymbolCategory> categories;
    for (const char* key : {"whatsnew", "draw", "variable", "home", "multicolor", "shapes"}) {
        categories.push_back(SFSymbols::SFSymbolCategory{key, key, {}, {}});
    }
    std::vector<std::string> keys;
    for (const auto& category : SFSymbols::SFSymbolCategory::pickerCategories(categories)) {
        keys.push_back(category.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"draw", "home", "shapes", "variable", "multicolor"}));

    auto shapes = SFSymbols::SFSymbolCategoryFilter::category(categories.back());
    // The prefix keeps a category's id apart from the fixed "all", even if its own key were "all".
    EXPECT_EQ(shapes.id(), "category:shapes");
    EXPECT_EQ(SFSymbols::SFSymbolCategoryFilter::all().id(), "all");
    EXPECT_FALSE(shapes == SFSymbols::SFSymbolCategoryFilter::all());
    EXPECT_NE(shapes.hashValue(), SFSymbols::SFSymbolCategoryFilter::all().hashValue());
}

} // namespace NameAvailabilityPlistTests
