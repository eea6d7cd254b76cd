/*
 * Stores small JSON objects in memory, reads them back through KeyedDecodingContainer and compares
 * the results. The conversion tables go through expectConversions and readStored, which ask for an
 * optional so that an unreadable value shows up as nullopt instead of an exception. The record and
 * list tests rely on the from_json overloads for Window and RestoreMode, whose exceptions tell the
 * container that a value is unreadable. Tests about dropped list elements first put a CapturedLog
 * in place, because messages are collected only while one is alive.
 */
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Diagnostics/CodingLog.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Foundation/tests/CommaDecimalLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace KeyedDecodingContainerTests {

using namespace CodingSupport;
using nlohmann::json;

namespace {

// Reads one optional property "value" of type T from {"value": stored}.
template <class T> std::optional<T> readStored(const json& stored) {
    json object = {{"value", stored}};
    // Asking for std::optional<T> makes an unreadable value come back as nullopt. Asking for plain
    // T would throw KeyLookupFailure and end the table at its first unreadable row.
    return KeyedDecodingContainer(object).decodeForAlternativeKeys<std::optional<T>>({"value"});
}

// One table row. An expected nullopt means the stored value must be refused, not read as zero or
// empty.
template <class T> struct ConversionCase {
    json stored;
    std::optional<T> expected;
};

// Callers must name T, since it cannot be deduced from nested braces. The dump identifies the
// failing row, as each row shares this one EXPECT_EQ.
template <class T> void expectConversions(const std::vector<ConversionCase<T>>& cases) {
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(readStored<T>(stored), expected) << "stored " << stored.dump();
    }
}

// A small record read the way every record of the system is read.
struct Window {
    std::int64_t id = 0;
    std::string title;
    friend bool operator==(const Window&, const Window&) = default;
};

// Found by nlohmann through the namespace of Window. The id is required and the title is not:
// {"id": 3} gives {3, ""}, while {"title": "no id"} throws, and that exception is what drops the
// element from a list.
void from_json(const json& stored, Window& window) {
    KeyedDecodingContainer container(stored);
    window.id = container.decodeForAlternativeKeys<std::int64_t>({"id"});
    window.title = container.decodeForAlternativeKeysOrDefault<std::string>({"title"}, "");
}

enum class RestoreMode { partial, full };

// A stored value that is not a string equals neither name, so it also ends in the throw. Returning
// quietly instead would leave mode at its earlier value and pass that off as a stored one.
void from_json(const json& stored, RestoreMode& mode) {
    if (stored == "partial") {
        mode = RestoreMode::partial;
    } else if (stored == "full") {
        mode = RestoreMode::full;
    } else {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::dataCorrupted,
                                        "unknown restore mode");
    }
}

// Collects what the coding helpers report while it lives.
class CapturedLog {
public:
    CapturedLog() {
        // The handler holds this object's address, so a CapturedLog must stay where it was built.
        // The message is copied into a string because a view need not outlive the call.
        setCodingLogHandler([this](std::string_view message) { messages.emplace_back(message); });
    }
    // Runs before messages is destroyed, so the handler cannot write to a dead vector. It clears
    // the handler and does not bring back an earlier one, so two of these should not overlap.
    ~CapturedLog() { setCodingLogHandler(nullptr); }
    std::vector<std::string> messages;
};

} // namespace

TEST(KeyedDecodingContainer, IntegerConversions) {
    // Text must be an integer from first to last character, with an optional sign: "4.2" and " 42"
    // are refused. A stored number is more lenient and loses its fraction toward zero, so -4.7
    // gives -4.
    expectConversions<std::int64_t>({
        {42, 42},
        {"42", 42},
        {"+7", 7},
        {"-12", -12},
        {"4.2", std::nullopt},
        {"", std::nullopt},
        {" 42", std::nullopt},
        {"42 ", std::nullopt},
        {"0x10", std::nullopt},
        {4.7, 4},
        {-4.7, -4},
        {3.0, 3},
        {true, 1},
        {false, 0},
        {json::array({1}), std::nullopt},
        {json::object(), std::nullopt},
        {nullptr, std::nullopt},
        {1e20, std::nullopt},
        {"99999999999999999999", std::nullopt},
    });
    // The sign alone does not rule out an unsigned target: "-0" is zero, and -0.5 is cut to 0,
    // which fits. -1 stays out of range.
    expectConversions<std::uint32_t>({
        {"-0", 0u},
        {"-1", std::nullopt},
        {-1, std::nullopt},
        {4294967295u, 4294967295u},
        {4294967296u, std::nullopt},
        {-0.5, 0u},
    });
    EXPECT_EQ(readStored<std::int64_t>(json()), std::nullopt);
}

// The range applies to the value without its fraction: 127.9 becomes 127 and fits std::int8_t,
// while 128.5 becomes 128 and does not.
TEST(KeyedDecodingContainer, IntegersThatDoNotFitAreUnreadableNotWrapped) {
    // Wrapping would read 300 as 44 and -1 as 255: values nobody stored.
    expectConversions<std::int8_t>({{300, std::nullopt},
                                    {"300", std::nullopt},
                                    {127, 127},
                                    {-128, -128},
                                    {-129, std::nullopt},
                                    {127.9, 127},
                                    {128.5, std::nullopt}});
    expectConversions<std::uint8_t>({{-1, std::nullopt}, {255, 255}, {256, std::nullopt}});
    // Wrapping -1 into 64 bits would give 18446744073709551615, which is also a legitimate stored
    // value, as the last row shows.
    expectConversions<std::uint64_t>(
        {{-1, std::nullopt}, {"-1", std::nullopt}, {18446744073709551615ULL, 18446744073709551615ULL}});
    json object = {{"level", 300}};
    // A value out of range counts as unreadable, so the caller's default 1 is used.
    EXPECT_EQ(KeyedDecodingContainer(object).decodeForAlternativeKeysOrDefault<std::int8_t>({"level"}, 1), 1);
}

TEST(KeyedDecodingContainer, BooleanConversions) {
    // Letter case in text is ignored, but only true, false, 1 and 0 are shown as accepted words. A
    // whole number is true unless it is zero. 0.5 is refused, since cutting it to 0 would turn a
    // nonzero value into false.
    expectConversions<bool>({
        {true, true},
        {"TRUE", true},
        {"true", true},
        {"1", true},
        {"False", false},
        {"0", false},
        {2, true},
        {-3, true},
        {0, false},
        {0.0, false},
        {"yes", std::nullopt},
        {"", std::nullopt},
        {0.5, std::nullopt},
        {json::array(), std::nullopt},
    });
}

TEST(KeyedDecodingContainer, RealConversions) {
    expectConversions<double>({
        {2.5, 2.5},
        {7, 7.0},
        {"2.5", 2.5},
        {"-1e3", -1000.0},
        {"2,5", std::nullopt},
        {" 2.5", std::nullopt},
        {"2.5 ", std::nullopt},
        {"", std::nullopt},
        {true, 1.0},
        {false, 0.0},
        {json::object(), std::nullopt},
    });
    // Unlike integers, a real too large for its target is not refused: it becomes infinity and
    // keeps its sign.
    EXPECT_EQ(readStored<float>(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(readStored<float>(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(readStored<float>(1.5), 1.5f);
    // Stays in force until the test ends. A parser that followed a comma locale would stop at the
    // point and read 3.
    CommaDecimalLocale comma;
    EXPECT_EQ(readStored<double>("3.25"), 3.25);
}

TEST(KeyedDecodingContainer, TextConversions) {
    // Reals are written without an exponent, so 1e20 is spelled out in full and 1e-20 comes out as
    // "0", losing its value. Booleans become words, not 1 or 0.
    expectConversions<std::string>({
        {"text", "text"},
        {42, "42"},
        {-7, "-7"},
        {false, "false"},
        {true, "true"},
        {3.25, "3.25"},
        {0.1, "0.1"},
        {1e20, "100000000000000000000"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e-20, "0"},
        {18446744073709551615ULL, "18446744073709551615"},
    });
    // The text has a space after the comma, which nlohmann's plain dump() would not write.
    EXPECT_EQ(readStored<std::string>(json::array({1, "a"})), "[1, \"a\"]");
}

TEST(KeyedDecodingContainer, NumbersBecomeTextWithAPointWhateverTheLocale) {
    CommaDecimalLocale comma;
    EXPECT_EQ(readStored<std::string>(3.25), "3.25");
    // Seven integer digits also show that no thousands separators are inserted.
    EXPECT_EQ(readStored<std::string>(-1234567.5), "-1234567.5");
}

TEST(KeyedDecodingContainer, TriesEveryNameAndItsVariantInOrder) {
    // The repeated name is allowed and changes no result.
    const KeyedDecodingContainer::Keys keys = {"layoutSnapshot", "flowLayout", "layoutSnapshot"};
    struct Case {
        json stored;
        std::optional<std::string> expected;
    };
    // A name's snake_case variant is tried before the next name: with layout_snapshot and
    // flowLayout both stored, "snake" wins over "old". A stored null counts as missing, so the
    // search moves on.
    const Case cases[] = {
        {{{"layoutSnapshot", "new"}, {"flowLayout", "old"}}, "new"},
        {{{"flowLayout", "old"}}, "old"},
        {{{"layout_snapshot", "snake"}, {"flowLayout", "old"}}, "snake"},
        {{{"flow_layout", "old snake"}}, "old snake"},
        {{{"layoutSnapshot", nullptr}, {"flowLayout", "old"}}, "old"},
        {{{"other", "x"}}, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(KeyedDecodingContainer(stored).decodeForAlternativeKeys<std::optional<std::string>>(keys),
                  expected)
            << stored.dump();
    }
    json hidden = {{"is_hidden", true}, {"Current Space", 1}};
    KeyedDecodingContainer container(hidden);
    EXPECT_TRUE(container.decodeForAlternativeKeys<bool>({"isHidden"}));
    // A name containing a space is matched exactly as it is stored.
    EXPECT_EQ(container.decodeForAlternativeKeys<int>({"Current Space", "currentSpace"}), 1);
}

// A value that cannot be converted is treated like a missing one: 5 is no UUID, so rawUUID is
// read, and "yesterday" is no date, so legacyStamp supplies 10.
TEST(KeyedDecodingContainer, AWrongKindUnderOneNameFallsToTheNext) {
    auto identifier = *Foundation::UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    json stored = {
        {"uuid", 5}, {"rawUUID", identifier.uuidString()}, {"stamp", "yesterday"}, {"legacyStamp", 10}};
    KeyedDecodingContainer container(stored);
    EXPECT_EQ(container.decodeForAlternativeKeys<Foundation::UUID>({"uuid", "rawUUID"}), identifier);
    EXPECT_EQ(container.decodeForAlternativeKeys<Foundation::Date>({"stamp", "legacyStamp"}),
              Foundation::Date{10});
    // The DecodingError thrown by from_json does not reach the caller here; the default takes its
    // place.
    json unknownCase = {{"restoreMode", "sideways"}};
    EXPECT_EQ(KeyedDecodingContainer(unknownCase)
                  .decodeForAlternativeKeysOrDefault({"restoreMode"}, RestoreMode::full),
              RestoreMode::full);
}

TEST(KeyedDecodingContainer, MissingPropertiesFailTakeTheDefaultOrAreAbsent) {
    json stored = {{"unrelated", 1}};
    KeyedDecodingContainer container(stored);
    try {
        container.decodeForAlternativeKeys<std::string>({"layoutSnapshot", "flowLayout", "layoutSnapshot"});
        // Reached only if the call above did not throw; without it the test would pass silently.
        ADD_FAILURE() << "no failure";
    } catch (const KeyLookupFailure& failure) {
        // The message lists the names as the caller passed them, duplicate included and without
        // their snake_case variants.
        EXPECT_STREQ(
            failure.what(),
            R"(decode failure: keys: ["layoutSnapshot", "flowLayout", "layoutSnapshot"], nestedKeys: [])");
    }
    EXPECT_EQ(container.decodeForAlternativeKeysOrDefault<std::string>({"name"}, "Untitled"), "Untitled");
    EXPECT_EQ(container.decodeForAlternativeKeys<std::optional<std::string>>({"name"}), std::nullopt);
    json list = json::array();
    // An array is refused on construction, before any name is looked up. The braces matter: with
    // parentheses the statement would declare a variable named list.
    EXPECT_THROW(KeyedDecodingContainer{list}, Foundation::DecodingError);
}

TEST(KeyedDecodingContainer, NestedKeyPathsComeFirstAndVaryOnlyTheirLastName) {
    json stored = {{"outer", {{"inner", {{"leaf_name", 1}}}}}, {"leafName", 2}, {"outer_x", {{"leaf", 3}}}};
    KeyedDecodingContainer container(stored);
    // The path wins although leafName also exists at the top level with 2. Its last name matches
    // the stored leaf_name.
    EXPECT_EQ(container.decodeForAlternativeKeys<int>({"leafName"}, {"outer.inner.leafName"}), 1);
    // A path that breaks off midway is not an error; the plain names are tried next and give 2.
    EXPECT_EQ(container.decodeForAlternativeKeys<int>({"leafName"}, {"outer.missing.leafName"}), 2);
    // outerX is not matched to the stored outer_x because it is not the last name of the path, so
    // the 3 is not found.
    EXPECT_EQ(container.decodeForAlternativeKeys<std::optional<int>>({"none"}, {"outerX.leaf"}),
              std::nullopt);
    try {
        container.decodeForAlternativeKeys<int>({"none"}, {"outer.none"});
        ADD_FAILURE() << "no failure";
    } catch (const KeyLookupFailure& failure) {
        EXPECT_STREQ(failure.what(), R"(decode failure: keys: ["none"], nestedKeys: ["outer.none"])");
    }
}

// Two of the four elements fail, the one without an id and the null, and the others keep their
// order. Positions in the messages count from zero, so "element 1 of 4" is the second element.
TEST(KeyedDecodingContainer, AListKeepsItsReadableElementsAndLogsTheDroppedOnes) {
    CapturedLog log;
    json stored = {
        {"windows",
         json::array({{{"id", 1}, {"title", "Mail"}}, {{"title", "no id"}}, nullptr, {{"id", 3}}})}};
    auto windows = KeyedDecodingContainer(stored).decodeForAlternativeKeysOrDefault<std::vector<Window>>(
        {"windows"}, {});
    EXPECT_EQ(windows, (std::vector<Window>{{1, "Mail"}, {3, ""}}));
    // ASSERT rather than EXPECT, because the lines below index into messages.
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_NE(log.messages[0].find("element 1 of 4"), std::string::npos);
    EXPECT_NE(log.messages[0].find(R"(decode failure: keys: ["id"])"), std::string::npos);
    EXPECT_NE(log.messages[1].find("element 2 of 4"), std::string::npos);

    // An element refused with a DecodingError is dropped just like one with a missing key.
    json modes = {{"modes", {"full", "sideways", "partial"}}};
    EXPECT_EQ(KeyedDecodingContainer(modes).decodeForAlternativeKeys<std::vector<RestoreMode>>({"modes"}),
              (std::vector<RestoreMode>{RestoreMode::full, RestoreMode::partial}));
}

// A list whose elements all fail counts as unreadable itself, so the next name is tried and
// legacyWindows gives {7, ""}. An empty result would have hidden that list.
TEST(KeyedDecodingContainer, AListWithNothingReadableFallsBackAsAWhole) {
    CapturedLog log;
    json stored = {{"windows", json::array({{{"title", "no id"}}})},
                   {"legacyWindows", json::array({{{"id", 7}}})}};
    auto windows = KeyedDecodingContainer(stored).decodeForAlternativeKeys<std::vector<Window>>(
        {"windows", "legacyWindows"});
    EXPECT_EQ(windows, (std::vector<Window>{{7, ""}}));
    json onlyBad = {{"windows", json::array({1, 2})}};
    EXPECT_EQ(KeyedDecodingContainer(onlyBad).decodeForAlternativeKeysOrDefault<std::vector<Window>>(
                  {"windows"}, {}),
              std::vector<Window>{});
    // Neither failed list logged its elements. This has to be checked before the read below, which
    // drops one.
    EXPECT_TRUE(log.messages.empty());
    // Optional elements take a stored null as a value.
    json optionals = {{"values", {1, nullptr, "x"}}};
    // The null is kept as nullopt, but "x" is dropped, not turned into nullopt.
    EXPECT_EQ(KeyedDecodingContainer(optionals).decodeForAlternativeKeys<std::vector<std::optional<int>>>(
                  {"values"}),
              (std::vector<std::optional<int>>{1, std::nullopt}));
}

// Nested watches each count the same drop: one bad element gives 1 in inner and 1 in outer.
TEST(DroppedElementsWatch, CountsTheElementsDroppedOnItsThreadWhileItLives) {
    CapturedLog log;
    auto readWindows = [](const json& list) {
        json stored = {{"windows", list}};
        return KeyedDecodingContainer(stored).decodeForAlternativeKeysOrDefault<std::vector<Window>>(
            {"windows"}, {});
    };
    const json oneBad = json::array({{{"id", 1}}, {{"title", "no id"}}, {{"id", 3}}});
    const json noneReadable = json::array({1, nullptr});

    readWindows(oneBad); // before any watch: counted nowhere
    DroppedElementsWatch outer;
    {
        DroppedElementsWatch inner;
        EXPECT_EQ(readWindows(oneBad).size(), 2u);
        EXPECT_EQ(inner.count(), 1u);
    }
    EXPECT_EQ(outer.count(), 1u);
    EXPECT_TRUE(readWindows(noneReadable).empty());
    // The unreadable list adds its two elements to the earlier 1, although such a list logs
    // nothing.
    EXPECT_EQ(outer.count(), 3u);
    readWindows(json::array({{{"id", 4}}}));
    // join() makes sure the other thread's drop has already happened when the count is checked, so
    // an unchanged 3 proves it was not counted here.
    std::thread([&] { readWindows(oneBad); }).join();
    EXPECT_EQ(outer.count(), 3u);
}

// A list loses only its bad element, 300, which does not fit a byte. A map fails as a whole: the
// text "2" is not converted to int inside it, so the valid entry "a" is lost too.
TEST(KeyedDecodingContainer, ElementsOfListsAndMapsAreReadStrictly) {
    CapturedLog log;
    json stored = {{"bytes", {1, 300, 2}}, {"counts", {{"a", 1}, {"b", "2"}}}, {"names", {{"a", "x"}}}};
    KeyedDecodingContainer container(stored);
    EXPECT_EQ(container.decodeForAlternativeKeys<std::vector<std::uint8_t>>({"bytes"}),
              (std::vector<std::uint8_t>{1, 2}));
    // The extra parentheses keep the comma in the map's type from splitting the macro's arguments.
    EXPECT_EQ((container.decodeForAlternativeKeys<std::optional<std::map<std::string, int>>>({"counts"})),
              std::nullopt);
    EXPECT_EQ((container.decodeForAlternativeKeys<std::map<std::string, std::string>>({"names"})),
              (std::map<std::string, std::string>{{"a", "x"}}));
}

} // namespace KeyedDecodingContainerTests
