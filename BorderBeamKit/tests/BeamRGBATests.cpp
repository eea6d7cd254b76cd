/*
 * Tables of text and expected values fix how colours and number pairs are read from strings. The
 * two kinds fail differently: a colour that cannot be read is `nullopt`, while a pair falls back
 * to zeros.
 */
#include "BorderBeamKit/Parameters/BeamRGBA.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

namespace BeamRGBATests {

namespace {

using BorderBeamKit::BeamRGBA;

TEST(BeamRGBA, ReadsColourTextByItsRules) {
    struct Case {
        std::string text;
        std::optional<BeamRGBA> expected;
    };
    // Channels are divided by 255 without clamping, so 510 gives 2 and -5 stays negative, while
    // alpha is taken as written. Parts that are not numbers drop out before the channels are
    // assigned: `10, x, 20, 30` leaves 10, 20 and 30. Numbers after the alpha are ignored.
    const Case cases[] = {
        {" \ttransparent\t ", BeamRGBA{0, 0, 0, 0}},
        {"\u00a0transparent\u2009", BeamRGBA{0, 0, 0, 0}},
        {"Transparent", std::nullopt},
        {"\ntransparent", std::nullopt}, // a line break is not trimmed
        {"rgb(255, 0, 0)", BeamRGBA{1, 0, 0, 1}},
        {"rgba(255, 255, 255, 0.5)", BeamRGBA{1, 1, 1, 0.5}},
        {"rgba(0, 0, 0, 128)", BeamRGBA{0, 0, 0, 128}},
        {"rgb(510, 0, 0)", BeamRGBA{2, 0, 0, 1}},
        {"rgb(255 0 0)", std::nullopt},
        {"rgb(10, x, 20, 30)", BeamRGBA{10.0 / 255, 20.0 / 255, 30.0 / 255, 1}},
        {"rgba(1, 2, 3", std::nullopt},
        {"rgb(1,,2,3)", BeamRGBA{1.0 / 255, 2.0 / 255, 3.0 / 255, 1}},
        {"rgba(1, 2, 3, 0.25, 9)", BeamRGBA{1.0 / 255, 2.0 / 255, 3.0 / 255, 0.25}},
        {"rgb(1e2, 0x10, -5)", BeamRGBA{100.0 / 255, 16.0 / 255, -5.0 / 255, 1}},
        {"rgb 1, 2, 3", std::nullopt}, // no parenthesis: nothing after it to read
        {"#ff0000", std::nullopt},
        {"red", std::nullopt},
        {"RGB(1, 2, 3)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(BeamRGBA::parse(entry.text), entry.expected) << entry.text;
    }
}

// A process locale whose decimal mark is a comma must not change how the file reads.
TEST(BeamRGBA, ReadsNumbersTheSameWhateverTheProcessLocale) {
    // Copied into a string, because a later `setlocale` call may overwrite the text behind the
    // returned pointer.
    std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* commaLocale = nullptr;
    // Locale names differ between systems. The first call that succeeds has already switched the
    // process; failed calls change nothing.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            commaLocale = name;
            break;
        }
    }
    if (commaLocale == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // Both texts are read while the comma locale is in force. A reader that followed it would stop
    // at the point and take 0.5 as 0.
    auto color = BeamRGBA::parse("rgba(0, 0, 0, 0.5)");
    auto pair = BorderBeamKit::beamPercentPair("12.5% 50%");
    // Restored before the checks, because the locale belongs to the whole process and later tests
    // would inherit it.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(color, (BeamRGBA{0, 0, 0, 0.5})) << commaLocale;
    EXPECT_EQ(pair, std::pair(0.125, 0.5));
}

TEST(BeamPairTexts, PercentAndSizePairsFollowTheirRules) {
    struct Case {
        std::string text;
        bool size;
        std::pair<double, double> expected;
    };
    // Units are removed first, then the text is split at spaces and must leave exactly two pieces,
    // or both values are 0. `5%0% 1%%` becomes `50 1`, hence 0.5 and 0.01. With two pieces, an
    // unreadable one turns only itself into 0. Sizes are not divided by 100.
    const Case cases[] = {
        {"50% 25%", false, {0.5, 0.25}},
        {"50 25", false, {0.5, 0.25}},
        {"50%    25%", false, {0.5, 0.25}},
        {"50%", false, {0, 0}},
        {"10% 20% 30%", false, {0, 0}},
        {"abc 25%", false, {0, 0.25}},
        {"5%0% 1%%", false, {0.5, 0.01}}, // every "%" goes, wherever it stands
        {"50%\t25%", false, {0, 0}},      // only U+0020 separates
        {"24px 12px", true, {24, 12}},
        {"24 12", true, {24, 12}},
        {"24px", true, {0, 0}},
        {"24px abc", true, {24, 0}},
        {"24pxpx 1.5px", true, {24, 1.5}},
    };
    for (const auto& entry : cases) {
        auto actual = entry.size ? BorderBeamKit::beamSizePair(entry.text) : BorderBeamKit::beamPercentPair(entry.text);
        EXPECT_DOUBLE_EQ(actual.first, entry.expected.first) << entry.text;
        EXPECT_DOUBLE_EQ(actual.second, entry.expected.second) << entry.text;
    }
}

} // namespace

} // namespace BeamRGBATests
