#include "Platform/Foundation/Coding/EncodingError.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Foundation;

namespace {
const nlohmann::json sample =
    nlohmann::json::parse(R"({"b":[1,2.5,{"c":"x/y"}],"a":true,"e":{},"d":[],"f":null})");
} // namespace

TEST(JSONEncoder, WritesCompactTextWithEscapedSlashesByDefault) {
    EXPECT_EQ(JSONEncoder().write(sample), R"({"a":true,"b":[1,2.5,{"c":"x\/y"}],"d":[],"e":{},"f":null})");
}

TEST(JSONEncoder, PrettyPrintsInThePlatformStyle) {
    JSONEncoder encoder;
    encoder.outputFormatting = {.prettyPrinted = true, .sortedKeys = true, .withoutEscapingSlashes = true};
    EXPECT_EQ(encoder.write(sample), "{\n"
                                     "  \"a\" : true,\n"
                                     "  \"b\" : [\n"
                                     "    1,\n"
                                     "    2.5,\n"
                                     "    {\n"
                                     "      \"c\" : \"x/y\"\n"
                                     "    }\n"
                                     "  ],\n"
                                     "  \"d\" : [],\n"
                                     "  \"e\" : {},\n"
                                     "  \"f\" : null\n"
                                     "}");
}

TEST(JSONEncoder, WritesNumbersInShortestRoundTripForm) {
    struct Case {
        nlohmann::json value;
        const char* text;
    };
    const Case cases[] = {
        {3.0, "3"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e21, "1e+21"},
        {-2.5e-7, "-2.5e-07"},
        {-0.0, "-0"},
        {std::int64_t{-42}, "-42"},
        {std::uint64_t{18446744073709551615ULL}, "18446744073709551615"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(JSONEncoder().write(value), text);
        EXPECT_EQ(JSONDecoder::parse(text).get<double>(), value.get<double>());
    }
}

TEST(JSONEncoder, EscapesControlCharactersAndRefusesWhatJSONCannotHold) {
    EXPECT_EQ(JSONEncoder().write("tab\tquote\"back\\\x01 é"), R"("tab\tquote\"back\\\u0001 é")");
    EXPECT_THROW(JSONEncoder().write(std::nan("")), EncodingError);
    EXPECT_THROW(JSONEncoder().write(HUGE_VAL), EncodingError);
    EXPECT_THROW(JSONEncoder().write("bad \xC3"), EncodingError);
    EXPECT_THROW(JSONEncoder().write("overlong \xC0\xAF"), EncodingError);
}

TEST(JSONEncoder, WritesDatesByItsStrategy) {
    Date date{86400.5};
    JSONEncoder encoder;
    EXPECT_EQ(encoder.encodeToString(date), "86400.5");
    encoder.dateEncodingStrategy = DateCodingStrategy::secondsSince1970;
    EXPECT_EQ(encoder.encodeToString(date), "978393600.5");
    encoder.dateEncodingStrategy = DateCodingStrategy::iso8601;
    EXPECT_EQ(encoder.encodeToString(std::vector<Date>{date}), R"(["2001-01-02T00:00:00Z"])");
}

TEST(JSONDecoder, ReportsMalformedTextAsATypedError) {
    for (const char* bad : {"", "{", "[1,]", "{\"a\":1} trailing", "\"\xC3\""}) {
        try {
            JSONDecoder::parse(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_NE(error.errorDescription().find("isn't in the correct format"), std::string::npos);
        }
    }
}

TEST(JSONDecoder, RefusesNestingDeeperThanTheLimit) {
    std::string deep = std::string(600, '[') + std::string(600, ']');
    EXPECT_THROW(JSONDecoder::parse(deep), DecodingError);
    std::string shallow = std::string(100, '[') + std::string(100, ']');
    EXPECT_NO_THROW(JSONDecoder::parse(shallow));
}

TEST(JSONDecoder, ReportsValuesOfTheWrongKind) {
    EXPECT_THROW(JSONDecoder().decode<std::string>("42"), DecodingError);
    EXPECT_THROW(JSONDecoder().decode<Date>("\"2001-01-01T00:00:00Z\""), DecodingError);
    JSONDecoder iso;
    iso.dateDecodingStrategy = DateCodingStrategy::iso8601;
    EXPECT_EQ(iso.decode<Date>("\"2001-01-01T00:00:10Z\""), Date{10});
    EXPECT_THROW(iso.decode<Date>("\"2001-01-01T00:00:10.5Z\""), DecodingError);
    EXPECT_EQ(JSONDecoder().decode<Date>("10"), Date{10});
}

namespace {
// A value that keeps its "layout" member as text, the way a record keeps an opaque part of itself.
struct KeepsLayoutText {
    std::string layout;
};
void from_json(const nlohmann::json& json, KeepsLayoutText& value) {
    JSONEncoder encoder;
    encoder.outputFormatting.numbersAsRead = true;
    value.layout = encoder.write(json.at("layout"));
}
} // namespace

TEST(JSONDecoder, NumbersKeepTheTextTheyWereReadWithWhileTheirValueDecodes) {
    auto read = JSONDecoder().decode<KeepsLayoutText>(
        R"({"layout": {"big": 123456789012345678901234567890, "list": [2.50, 1e3, -0.0, 7, 0.1],
                       "deep": [[{"x~/y": 3.000}]]}, "layout2": 1.50})");
    EXPECT_EQ(read.layout,
              R"({"big":123456789012345678901234567890,"deep":[[{"x~\/y":3.000}]],"list":[2.50,1e3,-0.0,7,0.1]})");
    // A key written twice keeps its last value, and the text of that one.
    EXPECT_EQ(JSONDecoder().decode<KeepsLayoutText>(R"({"layout": [1.50], "layout": [2.50]})").layout, "[2.50]");
    // Outside a decode, or without being asked, numbers are written in their shortest form.
    auto parsed = JSONDecoder::parse(R"([123456789012345678901234567890, 2.50])");
    JSONEncoder asRead;
    asRead.outputFormatting.numbersAsRead = true;
    EXPECT_EQ(asRead.write(parsed), "[1.2345678901234568e+29,2.5]");
    EXPECT_FALSE(JSONDecoder::numberTextAsRead(parsed[1]).has_value());
}
