/*
 * Checks the stage configuration's values: how an edge and a screen selection are read from and
 * written to JSON, how whole configurations compare and hash, and how stored doubles become usable
 * delays and gaps. The two decoding tests are tables run through decodeFailure, which turns a
 * thrown DecodingError into a value that a row can compare. A row without a failure kind is
 * checked by its decoded value, a row with one by the kind and, where the row gives it, the
 * message.
 */
#include "Workspace/Stage/WorkspaceStageConfiguration.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace WorkspaceStageConfigurationTests {

using Workspace::WorkspaceStageConfiguration;
using Edge = WorkspaceStageConfiguration::Edge;
using ScreenSelection = WorkspaceStageConfiguration::ScreenSelection;
using Kind = Foundation::DecodingError::Kind;

// An empty description means that the message is not compared, so such a row pins the error's kind
// alone.
struct DecodeCase {
    const char* json;
    std::optional<Kind> failure;
    const char* description = "";
};

// The value is assigned only once both parsing and decoding have succeeded, so after a failure it
// still holds what the caller put there. Only DecodingError is caught: text that is not valid JSON
// would throw nlohmann's own parse error out of the test, so the tables must hold well-formed
// JSON.
template <class T> std::optional<Kind> decodeFailure(const char* text, T& value, std::string& description) {
    try {
        value = nlohmann::json::parse(text).get<T>();
        return std::nullopt;
    } catch (const Foundation::DecodingError& error) {
        description = error.debugDescription();
        return error.kind();
    }
}

TEST(WorkspaceStageConfiguration, EdgeDecodingTable) {
    // The edge beside a failing entry is a filler and is not compared.
    const std::vector<std::pair<DecodeCase, Edge>> cases = {
        {{R"({"left": {}})", std::nullopt}, Edge::left},
        {{R"({"bottom": {"ignored": 1}})", std::nullopt}, Edge::bottom},
        // Keys that name no case do not count.
        {{R"({"left": {}, "middle": {}})", std::nullopt}, Edge::left},
        {{R"({"left": {}, "top": {}})", Kind::typeMismatch, "Invalid number of keys found, expected one."}, Edge::left},
        {{R"({})", Kind::typeMismatch, "Invalid number of keys found, expected one."}, Edge::left},
        {{R"({"right": true})", Kind::typeMismatch}, Edge::left},
        {{R"("left")", Kind::typeMismatch}, Edge::left},
    };
    for (const auto& [entry, expected] : cases) {
        // No succeeding row expects top, so a decoder that left the value untouched would be
        // noticed.
        Edge edge = Edge::top;
        std::string description;
        const auto failure = decodeFailure(entry.json, edge, description);
        EXPECT_EQ(failure, entry.failure) << entry.json;
        if (!failure) {
            EXPECT_EQ(edge, expected) << entry.json;
        } else if (*entry.description) {
            EXPECT_EQ(description, entry.description) << entry.json;
        }
    }
}

TEST(WorkspaceStageConfiguration, ScreenSelectionDecodingTable) {
    // A missing "_0" and a "_0" of the wrong type are told apart: the first gives keyNotFound, the
    // second typeMismatch.
    const std::vector<std::pair<DecodeCase, ScreenSelection>> cases = {
        {{R"({"currentMouse": {}})", std::nullopt}, ScreenSelection::currentMouse()},
        {{R"({"displayIdentifier": {"_0": "37D8832A-2D66-02CA-B9F7-8F30A301B230"}})", std::nullopt},
         ScreenSelection::display("37D8832A-2D66-02CA-B9F7-8F30A301B230")},
        {{R"({"currentMouse": true})", Kind::typeMismatch}, {}},
        {{R"({"displayIdentifier": {}})", Kind::keyNotFound}, {}},
        {{R"({"displayIdentifier": {"_0": 4}})", Kind::typeMismatch}, {}},
        {{R"({"currentMouse": {}, "displayIdentifier": {"_0": "A"}})", Kind::typeMismatch,
          "Invalid number of keys found, expected one."},
         {}},
    };
    for (const auto& [entry, expected] : cases) {
        ScreenSelection selection = ScreenSelection::display("before");
        std::string description;
        const auto failure = decodeFailure(entry.json, selection, description);
        EXPECT_EQ(failure, entry.failure) << entry.json;
        if (!failure) {
            EXPECT_EQ(selection, expected) << entry.json;
        } else if (*entry.description) {
            EXPECT_EQ(description, entry.description) << entry.json;
        }
    }
}

TEST(WorkspaceStageConfiguration, EncodingIsTheOneKeyFormAndRoundTrips) {
    // A case without a payload still writes an empty object under its key, and an unnamed payload
    // goes under "_0".
    EXPECT_EQ(nlohmann::json(Edge::top).dump(), R"({"top":{}})");
    EXPECT_EQ(nlohmann::json(ScreenSelection::currentMouse()).dump(), R"({"currentMouse":{}})");
    EXPECT_EQ(nlohmann::json(ScreenSelection::display("D-1")).dump(), R"({"displayIdentifier":{"_0":"D-1"}})");
    for (auto edge : {Edge::left, Edge::right, Edge::top, Edge::bottom}) {
        EXPECT_EQ(nlohmann::json(edge).get<Edge>(), edge);
    }
    for (const auto& selection : {ScreenSelection::currentMouse(), ScreenSelection::display(""), ScreenSelection::display("X")}) {
        EXPECT_EQ(nlohmann::json(selection).get<ScreenSelection>(), selection);
    }
}

TEST(WorkspaceStageConfiguration, EqualityAndHashCoverEveryField) {
    const WorkspaceStageConfiguration base;
    const std::hash<WorkspaceStageConfiguration> hash;
    std::vector<std::pair<const char*, WorkspaceStageConfiguration>> changed;
    // Copies the default and changes one field, keeping the field's name for the failure message.
    // The new value must differ from the default, or the row fails. A new field of the
    // configuration needs a row here, as nothing lists the fields by itself.
    auto with = [&](const char* name, auto change) {
        auto copy = base;
        change(copy);
        changed.emplace_back(name, copy);
    };
    with("isEnabled", [](auto& c) { c.isEnabled = false; });
    with("isHidden", [](auto& c) { c.isHidden = true; });
    with("glassEffectStyle", [](auto& c) { c.glassEffectStyle.variant = 7; });
    with("screen", [](auto& c) { c.screen = ScreenSelection::display("A"); });
    with("edgeHoverDwellDuration", [](auto& c) { c.edgeHoverDwellDuration = 0.3; });
    with("edgeLeaveDismissDelay", [](auto& c) { c.edgeLeaveDismissDelay = 0.3; });
    with("edge", [](auto& c) { c.edge = Edge::bottom; });
    with("gap", [](auto& c) { c.gap = 4; });
    for (const auto& [name, other] : changed) {
        EXPECT_NE(other, base) << name;
        // A hash may collide in principle; a field left out of it would make the two hashes here
        // equal for certain.
        EXPECT_NE(hash(other), hash(base)) << name;
    }

    // The two zeros compare equal but differ in their sign bit, so a hash taken from the raw bits
    // would break the rule that equal values hash equally.
    auto negativeZero = base;
    negativeZero.gap = -0.0;
    EXPECT_EQ(negativeZero, base);
    EXPECT_EQ(hash(negativeZero), hash(base));

    // NaN is unequal to itself, and a configuration that holds one inherits this, so it does not
    // even equal its own copy.
    auto notANumber = base;
    notANumber.edgeHoverDwellDuration = std::nan("");
    EXPECT_NE(notANumber, notANumber);
}

TEST(WorkspaceStageConfiguration, ReadersClampDelaysAndGaps) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    const double infinity = std::numeric_limits<double>::infinity();
    // Seconds times 1e9: 0.25 gives 250'000'000. The largest int64 is about 9.223e18, so 9.2e9
    // seconds still fit while 9.3e9 are held at the maximum. The limit has to be applied before
    // the conversion, since casting an out-of-range double to an integer is undefined.
    const std::vector<std::pair<double, std::int64_t>> delays = {
        {0.25, 250'000'000}, {-1, 0}, {std::nan(""), 0}, {-infinity, 0}, {infinity, largest}, {1e300, largest},
        {9.3e9, largest}, {9.2e9, 9'200'000'000'000'000'000},
    };
    for (const auto& [seconds, nanoseconds] : delays) {
        EXPECT_EQ(WorkspaceStageConfiguration::delayNanoseconds(seconds), nanoseconds) << seconds;
    }
    // Positive infinity becomes 0 here, whereas as a delay it becomes the largest value.
    for (double gap : {-3.0, std::nan(""), infinity, -infinity}) {
        EXPECT_EQ(WorkspaceStageConfiguration::usableGap(gap), 0) << gap;
    }
    EXPECT_EQ(WorkspaceStageConfiguration::usableGap(12), 12);
}

} // namespace WorkspaceStageConfigurationTests
