/*
 * Pins down JSON text in both directions: what the encoder and the piecewise writer produce, and
 * what the decoder accepts, refuses and reports. The writer is held to the encoder's text for the
 * same tree, and the decoder to the nlohmann parser's result, apart from its own nesting limit and
 * its refusal of null bytes after a value. Dates follow a strategy set on the encoder or decoder
 * before use. The last test covers number text that is kept only while a decode is running.
 */
#include "Platform/Foundation/Coding/EncodingError.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace CodingTests {

using namespace Foundation;

namespace {
// The keys are given out of order, but nlohmann's default object is a sorted map, so they come out
// as a, b, d, e, f even where sorting isn't asked for. The expected texts below and the writer
// test depend on this content.
const nlohmann::json sample =
    nlohmann::json::parse(R"({"b":[1,2.5,{"c":"x/y"}],"a":true,"e":{},"d":[],"f":null})");
} // namespace

TEST(JSONEncoder, WritesCompactTextWithEscapedSlashesByDefault) {
    EXPECT_EQ(JSONEncoder().write(sample), R"({"a":true,"b":[1,2.5,{"c":"x\/y"}],"d":[],"e":{},"f":null})");
}

TEST(JSONEncoder, PrettyPrintsInThePlatformStyle) {
    JSONEncoder encoder;
    // Pretty text indents by two spaces and puts a space on both sides of the colon, while empty
    // containers stay on one line.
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
    // A whole double loses its fraction, so 3.0 becomes "3", negative zero keeps its sign, and an
    // exponent has at least two digits, as in "-2.5e-07".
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
        // Reading back compares doubles, for which -0 equals 0, so the sign of zero is held only
        // by the text check above.
        EXPECT_EQ(JSONDecoder::parse(text).get<double>(), value.get<double>());
    }
}

TEST(JSONEncoder, EscapesControlCharactersAndRefusesWhatJSONCannotHold) {
    EXPECT_EQ(JSONEncoder().write("tab\tquote\"back\\\x01 é"), R"("tab\tquote\"back\\\u0001 é")");
    // JSON has no form for NaN or infinity, so writing them fails instead of putting out a
    // substitute.
    EXPECT_THROW(JSONEncoder().write(std::nan("")), EncodingError);
    EXPECT_THROW(JSONEncoder().write(HUGE_VAL), EncodingError);
    // C3 opens a two-byte sequence that never gets its second byte; C0 AF is a two-byte spelling
    // of the slash, which UTF-8 forbids.
    EXPECT_THROW(JSONEncoder().write("bad \xC3"), EncodingError);
    EXPECT_THROW(JSONEncoder().write("overlong \xC0\xAF"), EncodingError);
    // Control characters without a short escape use four lowercase hex digits. 7F and the last
    // code point, U+10FFFF, need no escape and pass through as they are.
    EXPECT_EQ(JSONEncoder().write("\"/\\\b\f\n\r\t\x1F\x7F\xF4\x8F\xBF\xBF"),
              "\"\\\"\\/\\\\\\b\\f\\n\\r\\t\\u001f\x7F\xF4\x8F\xBF\xBF\"");
    // The first text has three bytes of a four-byte sequence, the second encodes the surrogate
    // U+D800; both are ill-formed UTF-8.
    EXPECT_THROW(JSONEncoder().write("cut \xF0\x90\x80"), EncodingError);
    EXPECT_THROW(JSONEncoder().write("surrogate \xED\xA0\x80 after"), EncodingError);
}

// Written piece by piece, a value reads as its tree written whole, in either style.
TEST(JSONTextWriter, WritesAsTheEncoderWritesTheTree) {
    for (bool pretty : {false, true}) {
        JSONEncoder encoder;
        encoder.outputFormatting.prettyPrinted = pretty;
        std::string text;
        JSONTextWriter out(encoder.outputFormatting, text);
        // The writer puts out keys in the order of the calls, so they are given in ascending order
        // to match the sorted tree.
        out.beginObject();
        out.plainKey("a");
        out.value(true);
        out.key("b");
        out.beginArray();
        out.number(1);
        out.number(2.5);
        // One inner pair that starts with a string makes nlohmann build the object {"c":"x/y"},
        // not an array. A whole tree can thus be written in the middle of piecewise output.
        out.value(nlohmann::json{{"c", "x/y"}});
        out.boolean(false);
        out.integer(std::int64_t{-3});
        out.integer(std::numeric_limits<std::uint64_t>::max());
        out.endArray();
        out.key("d");
        out.beginArray();
        out.endArray();
        out.plainKey("e");
        out.beginObject();
        out.endObject();
        out.key("f");
        out.value(nullptr);
        // This key goes through key() because its slash has to be escaped; the names given to
        // plainKey in this test contain nothing to escape.
        out.key("g/h");
        out.string("i\n");
        out.endObject();
        auto tree = sample;
        // The writer got its first element through number(), so the tree holds 1.0 here as well;
        // both come out as "1".
        tree["b"][0] = 1.0;
        tree["b"].push_back(false);
        tree["b"].push_back(std::int64_t{-3});
        tree["b"].push_back(std::numeric_limits<std::uint64_t>::max());
        tree["g/h"] = "i\n";
        EXPECT_EQ(text, encoder.write(tree)) << pretty;
    }
}

// Containers nested past the depth a writer keeps in itself, and keys given with their compact text made
// beforehand, write as the tree does in either style.
TEST(JSONTextWriter, WritesDeepNestingAndPreparedKeysAsTheTree) {
    constexpr int depth = 40;
    for (bool pretty : {false, true}) {
        JSONEncoder encoder;
        encoder.outputFormatting.prettyPrinted = pretty;
        std::string text;
        JSONTextWriter out(encoder.outputFormatting, text);
        nlohmann::json tree = 7;
        for (int level = 0; level < depth; ++level) {
            if (level % 2 == 0) {
                out.beginArray();
                // An element before the nested container means that container has to be preceded
                // by a comma.
                out.boolean(true);
            } else {
                out.beginObject();
                // The prepared text begins with a comma, yet "k" is the first member and must come
                // out without it, while "z" further down needs it. Pretty style has different
                // spacing, so there the compact text can't be used as it stands.
                out.plainKey("k", ",\"k\":");
            }
        }
        out.integer(std::int64_t{7});
        // Closing runs from the innermost level outwards and wraps the tree in step. Level 39
        // turns 7 into {"k":7,"z":39}, level 38 makes that [true,{"k":7,"z":39}], and so on up to
        // the outer array at level 0.
        for (int level = depth - 1; level >= 0; --level) {
            if (level % 2 == 0) {
                out.endArray();
                tree = nlohmann::json::array({true, tree});
            } else {
                out.plainKey("z", ",\"z\":");
                out.integer(std::int64_t{level});
                out.endObject();
                tree = nlohmann::json{{"k", tree}, {"z", level}};
            }
        }
        EXPECT_EQ(text, encoder.write(tree)) << pretty;
    }
}

// Whole numbers are written without the general conversion; the text stays its shortest round-trip form, in
// both writers and at the edges where an exponent becomes the shorter form.
TEST(JSONTextWriter, WritesNumbersInTheirShortestRoundTripForm) {
    // The shorter form wins and a tie stays plain: 10000 is as long as 1e+04 and is kept, 100000
    // becomes 1e+05, and 123450 stays because its exponent form is longer. The nextafter values
    // lie just inside ±10000 without being whole, and 2.5e-324 rounds to the smallest double,
    // written 5e-324.
    std::vector<double> values = {-0.0,
                                  0.5,
                                  -0.5,
                                  1e4,
                                  -1e4,
                                  1e5,
                                  123450,
                                  1e15,
                                  1e21,
                                  9999.5,
                                  4294967296.0,
                                  std::nextafter(10000.0, 0.0),
                                  std::nextafter(-10000.0, 0.0),
                                  1e-7,
                                  2.5e-324};
    // Runs through zero, both signs and one step past 10000, where the digits grow as long as the
    // exponent form.
    for (int whole = -10001; whole <= 10001; ++whole) {
        values.push_back(whole);
    }
    JSONEncoder encoder;
    for (double value : values) {
        char reference[32];
        // Without a format argument to_chars gives the shortest text that reads back to the same
        // double. It adds no terminating null, so the end pointer sets the length of the string.
        auto end = std::to_chars(reference, reference + sizeof reference, value).ptr;
        std::string written;
        JSONTextWriter out(encoder.outputFormatting, written);
        out.number(value);
        ASSERT_EQ(written, std::string(reference, end)) << value;
        ASSERT_EQ(encoder.write(value), written) << value;
    }
}

TEST(JSONEncoder, WritesDatesByItsStrategy) {
    // A date counts seconds from the start of 2001 in UTC, which is 978307200 in Unix time; adding
    // 86400.5 gives 978393600.5. The ISO form is one day later and drops the half second.
    Date date{86400.5};
    JSONEncoder encoder;
    EXPECT_EQ(encoder.encodeToString(date), "86400.5");
    encoder.dateEncodingStrategy = DateCodingStrategy::secondsSince1970;
    EXPECT_EQ(encoder.encodeToString(date), "978393600.5");
    encoder.dateEncodingStrategy = DateCodingStrategy::iso8601;
    EXPECT_EQ(encoder.encodeToString(std::vector<Date>{date}), R"(["2001-01-02T00:00:00Z"])");
}

TEST(JSONDecoder, ReportsMalformedTextAsATypedError) {
    // An empty text, an open object, a trailing comma, text after the value and broken UTF-8 all
    // have to arrive as the same kind of error, not as the parser's own exception.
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
    // Both depths are well away from the limit; the table further down pins the exact edge.
    std::string shallow = std::string(100, '[') + std::string(100, ']');
    EXPECT_NO_THROW(JSONDecoder::parse(shallow));
}

namespace {

// Three levels give "[[[]]]"; the innermost array is empty and counts as a level.
std::string nestedArrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// Two levels give {"a":{"a":1}}; the number at the centre adds no level.
std::string nestedObjects(std::size_t levels) {
    std::string text;
    for (std::size_t level = 0; level < levels; ++level) {
        text += R"({"a":)";
    }
    return text + "1" + std::string(levels, '}');
}

} // namespace

// What the reader accepts is what the plain parser accepts, with a container inside at most 512 others and
// nothing after the value.
TEST(JSONDecoder, ReadsOrRefusesByTheTable) {
    struct Case {
        std::string text;
        // Empty: the text reads. Else a part of the refusal's description.
        std::string refusal;
    };
    const std::string malformed = "isn't in the correct format. The given data was not valid JSON: ";
    const std::string tooDeep = "nesting is too deep.";
    const std::string trailing = "unexpected text after the value";
    // Arrays and objects count together: an array around 512 objects makes 513 levels and reads,
    // an object around 513 arrays makes 514 and is refused. The text with 1 << 20 levels must end
    // in that same error, not in an exhausted call stack. Texts with a null byte pass their
    // length, because a string built from the bare literal would stop there and turn "123\0" into
    // a valid 123.
    const Case cases[] = {
        {" \t\r\n{\"a\": [1, -2.5e-3, \"\\u00e9\", true, null, {}]} \n", ""},
        {"\xEF\xBB\xBF[1]", ""}, // a byte-order mark
        {"18446744073709551615", ""},
        {"-9223372036854775808", ""},
        {"123456789012345678901234567890", ""}, // beyond 64 bits: a real number
        {"1.7976931348623157e308", ""},
        {"1e999", "number overflow"},
        {"-1" + std::string(400, '0'), "number overflow"},
        {nestedArrays(513), ""},
        {nestedObjects(513), ""},
        {"[" + nestedObjects(512) + "]", ""},
        {nestedArrays(514), tooDeep},
        {nestedObjects(514), tooDeep},
        {"{\"a\":" + nestedArrays(513) + "}", tooDeep},
        {nestedArrays(1 << 20), tooDeep},
        // Malformed text is reported as such even past the limit.
        {std::string(600, '['), "unexpected end of input"},
        {nestedArrays(600) + "]", "expected end of input"},
        {"", malformed},
        {"123 x", malformed},
        {"[1] [2]", malformed},
        {std::string("123\0", 4), trailing},
        {std::string("{}\0", 3), trailing},
        {std::string(" [1]\n\0 garbage", 14), trailing},
        {std::string("\"a\0\"", 4), "control character U+0000"},
        {std::string("[1,\0]", 5), "unexpected end of input"},
        {"\"\xFF\"", "ill-formed UTF-8"},
        {"\"\xC0\xAF\"", "ill-formed UTF-8"},     // overlong
        {"\"\xED\xA0\x80\"", "ill-formed UTF-8"}, // an encoded surrogate
        {"\"\\ud800\"", "surrogate"},
        {"[1,]", malformed},
        {"{\"a\":1,}", malformed},
        {"01", malformed},
        {"NaN", malformed},
        {"/* note */ 1", malformed},
        {"'a'", malformed},
    };
    for (const auto& [text, refusal] : cases) {
        // Keeps failure messages readable, since the longest text here is two megabytes of
        // brackets.
        auto shown =
            text.size() > 40 ? text.substr(0, 40) + "… (" + std::to_string(text.size()) + " bytes)" : text;
        if (refusal.empty()) {
            EXPECT_EQ(JSONDecoder::parse(text), nlohmann::json::parse(text)) << shown;
            continue;
        }
        // The error is caught by hand, not with EXPECT_THROW, because its kind and description are
        // checked too.
        try {
            JSONDecoder::parse(text);
            ADD_FAILURE() << "accepted " << shown;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << shown;
            EXPECT_NE(error.errorDescription().find(refusal), std::string::npos)
                << shown << ": " << error.errorDescription();
        }
    }
}

TEST(JSONDecoder, BuildsTheSameValueAsThePlainParser) {
    // Repeated names: the last wins. Numbers keep their kind.
    auto read = JSONDecoder::parse(R"({"a": 1, "b": {"c": [2, {"d": "x"}]}, "a": 3, "u": 18446744073709551615,
                                      "i": -1, "r": 1.0})");
    EXPECT_EQ(read["a"], 3);
    EXPECT_EQ(read["b"]["c"][1]["d"], "x");
    EXPECT_TRUE(read["u"].is_number_unsigned());
    // nlohmann answers true here for unsigned numbers as well, but -1 can only be held as a signed
    // one.
    EXPECT_TRUE(read["i"].is_number_integer());
    EXPECT_TRUE(read["r"].is_number_float());
    std::string list = "[";
    // Builds [{"n":0,"e":[]},{"n":1,"e":[]},…] with a comma before each element but the first, so
    // that one array holds a thousand objects, each with an empty array inside.
    for (int index = 0; index < 1000; ++index) {
        list += (index > 0 ? ",{\"n\":" : "{\"n\":") + std::to_string(index) + ",\"e\":[]}";
    }
    list += "]";
    EXPECT_EQ(JSONDecoder::parse(list), nlohmann::json::parse(list));
}

namespace {
// Equal values of the same kinds throughout (the library's equality takes 1, 1u and 1.0 as one value).
bool sameKinds(const nlohmann::json& first, const nlohmann::json& second) {
    // Signed, unsigned and floating numbers are different types here, so 1 and 1.0 already part
    // ways. Equal sizes also mean that looking up the first object's keys in the second is enough.
    if (first.type() != second.type() || first.size() != second.size()) {
        return false;
    }
    if (first.is_object()) {
        for (auto it = first.begin(); it != first.end(); ++it) {
            // The key is looked for first because at() throws when it is missing.
            if (!second.contains(it.key()) || !sameKinds(it.value(), second.at(it.key()))) {
                return false;
            }
        }
        return true;
    }
    if (first.is_array()) {
        for (std::size_t index = 0; index < first.size(); ++index) {
            if (!sameKinds(first[index], second[index])) {
                return false;
            }
        }
        return true;
    }
    // -0.0 equals 0.0, so the sign bits of floating numbers are compared separately.
    return first == second && (!first.is_number_float() ||
                               std::signbit(first.get<double>()) == std::signbit(second.get<double>()));
}
} // namespace

// Every kind of token, escape, number edge and UTF-8 sequence reads to the value and kinds the plain parser
// gives, between values and at the top.
TEST(JSONDecoder, ReadsEveryTokenAsThePlainParser) {
    // The long integers sit on and just past the 64-bit limits: 18446744073709551615 stays
    // unsigned, while 18446744073709551616 becomes a floating number. The UTF-8 row takes
    // sequences at the edges of their ranges, such as U+0800, U+D7FF just below the surrogates,
    // and U+10FFFF. 1e-400 is too small for a double and reads as zero, unlike 1e999, which is
    // refused.
    const std::string texts[] = {
        R"({"s":"q\"b\\s\/f\bg\fn\nr\rt\t","u":"\u00e9\ud83d\ude00","e":"","k\n":1})",
        "\"2 \xC3\xA9 3 \xE0\xA0\x80 \xED\x9F\xBF \xEF\xBF\xBF 4 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\"",
        "[0,-0,1,-1,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
        "[0.0,-0.0,1.5,2.50,1e3,1E+3,1e-3,-2.5e-300,4.9e-324,1e-400,0.1,1.7976931348623157e308]",
        " [ true , false , null , { } , [ ] , { \"a\" : [ { } ] } ] ",
        "\t\r\n\"top\"\n",
        "7",
        "{\"a\":1,\"a\":2}",
    };
    for (const auto& text : texts) {
        auto read = JSONDecoder::parse(text);
        auto plain = nlohmann::json::parse(text);
        EXPECT_TRUE(sameKinds(read, plain)) << text << "\n" << read.dump() << "\n" << plain.dump();
    }
}

// Strings are passed over many bytes at a time: an escape, a byte outside ASCII (well formed or not), a control
// byte or the closing quote reads as the plain parser reads it wherever it falls in a block, and so does a string
// that ends a document whose length is no whole number of blocks.
TEST(JSONDecoder, ReadsStringsAsThePlainParserWhereverTheirSpecialBytesFall) {
    // The first eight are allowed inside a string; the last five, a cut sequence, a stray
    // continuation byte and raw control bytes, must be refused. The null byte is built by count
    // because a literal would give an empty string.
    const std::string specials[] = {"\\\"", "\\\\", "\\n", "\\/", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                    "\x7F", "\xC3", "\x80", "\x1F", "\t", std::string(1, '\0')};
    for (const auto& special : specials) {
        // The special bytes start at offset before + 2, from 2 to 35, which meets each position in
        // a block of up to 32 bytes. The lengths after them vary how much text is left for the
        // last block.
        for (std::size_t before = 0; before < 34; ++before) {
            for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}}) {
                const std::string text = "[\"" + std::string(before, 'a') + special + std::string(after, 'b') + "\"]";
                std::optional<nlohmann::json> plain;
                try {
                    plain = nlohmann::json::parse(text);
                } catch (const nlohmann::json::exception&) {
                }
                std::optional<nlohmann::json> read;
                try {
                    read = JSONDecoder::parse(text);
                } catch (const std::exception&) {
                }
                // This has to stop the test on a mismatch, because the comparison below
                // dereferences both results.
                ASSERT_EQ(read.has_value(), plain.has_value()) << before << " + " << after;
                if (plain) {
                    EXPECT_EQ(*read, *plain) << before << " + " << after;
                }
            }
        }
    }
}

TEST(JSONDecoder, ReportsValuesOfTheWrongKind) {
    EXPECT_THROW(JSONDecoder().decode<std::string>("42"), DecodingError);
    // Without a strategy a date is read from a plain number of seconds, as the last line here
    // shows, so ISO text is the wrong kind.
    EXPECT_THROW(JSONDecoder().decode<Date>("\"2001-01-01T00:00:00Z\""), DecodingError);
    JSONDecoder iso;
    iso.dateDecodingStrategy = DateCodingStrategy::iso8601;
    EXPECT_EQ(iso.decode<Date>("\"2001-01-01T00:00:10Z\""), Date{10});
    // Fractional seconds are refused on reading, although the encoder's ISO form silently drops
    // them on writing.
    EXPECT_THROW(iso.decode<Date>("\"2001-01-01T00:00:10.5Z\""), DecodingError);
    EXPECT_EQ(JSONDecoder().decode<Date>("10"), Date{10});
}

namespace {
// A value that keeps its "layout" member as text, the way a record keeps an opaque part of itself.
struct KeepsLayoutText {
    std::string layout;
};
// nlohmann finds this function by argument-dependent lookup, so it has to stay in the namespace of
// its type.
void from_json(const nlohmann::json& json, KeepsLayoutText& value) {
    JSONEncoder encoder;
    // This takes effect because the conversion runs inside decode, while the text of the numbers
    // is still at hand.
    encoder.outputFormatting.numbersAsRead = true;
    value.layout = encoder.write(json.at("layout"));
}
} // namespace

TEST(JSONDecoder, NumbersKeepTheTextTheyWereReadWithWhileTheirValueDecodes) {
    // Only the numbers keep their spelling, such as 2.50 and 1e3. Keys are still sorted, spaces go
    // and the slash is escaped, and the similarly named "layout2" has no influence.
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
    // The long integer doesn't fit 64 bits and was stored as a double, so just the digits needed
    // to restore that double remain.
    EXPECT_EQ(asRead.write(parsed), "[1.2345678901234568e+29,2.5]");
    EXPECT_FALSE(JSONDecoder::numberTextAsRead(parsed[1]).has_value());
}
} // namespace CodingTests
