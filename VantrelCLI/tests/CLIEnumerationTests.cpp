/*
 * Checks the texts that stand for enumeration values in JSON. A shared template walks the expected
 * texts by index, turns each value into text and back, directly and through JSON, and then tries
 * altered spellings. The tests supply the texts in declaration order and also pin which
 * enumerations offer a list of all cases and how decoding fails on bad input.
 */
#include "VantrelCLI/Layout/CLINodeType.hpp"
#include "VantrelCLI/Model/CLIAxis.hpp"
#include "VantrelCLI/Model/CLIDirection.hpp"
#include "VantrelCLI/Model/CLIMode.hpp"
#include "VantrelCLI/Model/CLIPlacement.hpp"
#include "VantrelCLI/Model/CLIStyle.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace CLIEnumerationTests {

using namespace VantrelCLI;

namespace {

// Holds when allCases<E>() is a valid expression. The negated static_asserts below stop the build
// if a case list is added to those enumerations.
template <class E>
concept CaseIterable = requires {
    allCases<E>();
};

// Every case's wire text in declaration order, read back from that text, and refused in any other spelling.
template <class E> void expectWireTexts(const std::vector<std::string>& expected) {
    // Stops on a different count, because the loop indexes by the expected texts and would
    // otherwise cast numbers that have no case.
    ASSERT_EQ(RawValues<E>::rawValues.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // Relies on cases numbered from 0 without gaps: for CLIMode, index 1 has to be snap.
        auto value = static_cast<E>(index);
        EXPECT_EQ(rawValue(value), expected[index]);
        EXPECT_EQ(fromRawValue<E>(expected[index]), value);
        nlohmann::json json = value;
        EXPECT_EQ(json, expected[index]);
        EXPECT_EQ(json.get<E>(), value);

        std::string shouted = expected[index];
        // The cast matters because toupper is undefined for negative char values. Each text must
        // start with a lower-case letter: "flow" becomes "Flow", but an unchanged text would be
        // accepted and fail the check.
        shouted[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shouted[0])));
        EXPECT_FALSE(fromRawValue<E>(shouted).has_value()) << shouted;
        EXPECT_FALSE(fromRawValue<E>(" " + expected[index]).has_value());
    }
    EXPECT_FALSE(fromRawValue<E>("").has_value());
}

} // namespace

TEST(CLIMode, WireTextsAndAllCases) {
    expectWireTexts<CLIMode>({"flow", "snap", "off"});
    EXPECT_EQ(allCases<CLIMode>(), (std::array{CLIMode::flow, CLIMode::snap, CLIMode::off}));
}

TEST(CLIPlacement, WireTextsWithoutCaseList) {
    expectWireTexts<CLIPlacement>({"tiled", "floating", "unmanaged", "unknown"});
    static_assert(!CaseIterable<CLIPlacement>);
}

TEST(CLIDirection, WireTextsAndAllCases) {
    expectWireTexts<CLIDirection>({"left", "right", "up", "down"});
    EXPECT_EQ(fromRawValue<CLIDirection>("up"), CLIDirection::up);
    EXPECT_FALSE(fromRawValue<CLIDirection>("Up").has_value());
    EXPECT_EQ(allCases<CLIDirection>().size(), 4U);
}

TEST(CLIStyle, WireTextsAndAllCases) {
    expectWireTexts<CLIStyle>({"auto", "columns", "rows"});
    // auto is a C++ keyword, so the case carries an underscore that its wire text lacks.
    EXPECT_EQ(fromRawValue<CLIStyle>("auto"), CLIStyle::auto_);
    EXPECT_EQ(allCases<CLIStyle>(), (std::array{CLIStyle::auto_, CLIStyle::columns, CLIStyle::rows}));
}

TEST(CLIAxis, WireTextsWithoutCaseList) {
    expectWireTexts<CLIAxis>({"horizontal", "vertical"});
    EXPECT_EQ(fromRawValue<CLIAxis>("horizontal"), CLIAxis::horizontal);
    static_assert(!CaseIterable<CLIAxis>);
}

TEST(CLINodeType, WireTexts) {
    expectWireTexts<CLINodeType>({"window", "split", "tabbed"});
}

// On its own, an unknown text is corrupt data; a number is the wrong kind.
TEST(CLIMode, DecodingAloneRefusesUnknownText) {
    Foundation::JSONDecoder decoder;
    // Caught by hand because the kind of error is checked too; FAIL covers the case where nothing
    // is thrown.
    try {
        decoder.decode<CLIMode>(std::string_view("\"tile\""));
        FAIL() << "expected a decoding error";
    } catch (const Foundation::DecodingError& error) {
        EXPECT_EQ(error.kind(), Foundation::DecodingError::Kind::dataCorrupted);
    }
    EXPECT_THROW(decoder.decode<CLIMode>(std::string_view("1")), Foundation::DecodingError);
}

} // namespace CLIEnumerationTests
