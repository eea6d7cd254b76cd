/*
 * Checks how the beam parameter file is turned into a BeamSpec and what happens when that fails.
 * Most tests take the shipped JSON, change one thing in it, dump it back to text and decode that,
 * so each case differs from a good file in a single respect. Decoding judges shape and types and
 * throws on a mismatch; incompleteEntries then reports gaps in a set that did decode. The last
 * test loads through bundles built on disk, where a failure must end in the built-in set and a log
 * line, not an exception.
 */
#include "BorderBeamKit/Parameters/BeamSpec.hpp"
#include "BorderBeamKit/Support/resource_bundle_accessor.hpp"
#include "BorderBeamKit/tests/BeamTesting.hpp"
#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace BeamSpecTests {

namespace {

using namespace BorderBeamKit;
using BorderBeamTesting::beamLogCount;
using BorderBeamTesting::shippedBeamJSON;
using Json = nlohmann::json;

// One edit to the shipped JSON and its expected outcome. When `loads` is false, decoding must
// throw and `check` is not run; when it is true, `check` may look at the decoded value, and a null
// one means that decoding without an error is enough.
struct BeamSpecDecodingCase {
    const char* name;
    std::function<void(Json&)> change;
    bool loads;
    std::function<void(const BeamSpec&)> check = nullptr;
};

TEST(BeamSpec, DecodesByTheFilesRulesStrictly) {
    // Integers are judged by value, not spelling: a region of 2.0 decodes as 2, while 2.5 and the
    // text "2" are refused. 9223372036854775808 is one more than the largest signed 64-bit
    // integer, so it is refused too. Null is accepted only for an optional member; in a required
    // member, a list or a table it is an error. Members named as unread are still required.
    const BeamSpecDecodingCase cases[] = {
        {"an unnamed member anywhere is ignored",
         [](Json& j) {
             j["extra"] = 1;
             j["pulse"]["outsideConstants"]["scaleClamp"]["note"] = "x";
         },
         true},
        {"a null optional counts as absent",
         [](Json& j) { j["sizeThemePresets"]["line"]["dark"]["brightness"] = nullptr; }, true,
         [](const BeamSpec& s) { EXPECT_FALSE(s.sizeThemePresets.at("line").at("dark").brightness); }},
        {"an absent optional stays absent", [](Json& j) { j["line"]["whiteHighlight"]["dark"].erase("onBlack"); }, true,
         [](const BeamSpec& s) { EXPECT_FALSE(s.line.whiteHighlight.at("dark").onBlack); }},
        {"a null required member", [](Json& j) { j["sizePresets"]["md"]["borderRadius"] = nullptr; }, false},
        {"a missing required member", [](Json& j) { j.erase("specVersion"); }, false},
        {"an integer written as a fraction", [](Json& j) { j["pulse"]["outerCore"][0]["ci"] = 1.5; }, false},
        {"an integer written as 2.5", [](Json& j) { j["pulse"]["ringMap"][0]["region"] = 2.5; }, false},
        {"an integral number in an integer field", [](Json& j) { j["pulse"]["ringMap"][0]["region"] = 2.0; }, true,
         [](const BeamSpec& s) { EXPECT_EQ(s.pulse.ringMap[0].region, 2); }},
        {"an integer beyond 64 bits",
         [](Json& j) { j["pulse"]["ringMap"][0]["region"] = Json::parse("9223372036854775808"); }, false},
        {"an integer as text", [](Json& j) { j["pulse"]["ringMap"][0]["region"] = "2"; }, false},
        {"a whole number in a number field", [](Json& j) { j["defaults"]["fadeInSeconds"] = 2; }, true,
         [](const BeamSpec& s) { EXPECT_EQ(s.defaults.fadeInSeconds, 2.0); }},
        {"a number written as text", [](Json& j) { j["defaults"]["fadeInSeconds"] = "2"; }, false},
        {"a null optional number", [](Json& j) { j["line"]["bloomGradients"]["mono"]["dark"][1]["xPct"] = nullptr; },
         true, [](const BeamSpec& s) { EXPECT_FALSE(s.line.bloomGradients.at("mono").at("dark")[1].xPct); }},
        {"an optional number written as text",
         [](Json& j) { j["line"]["bloomGradients"]["mono"]["dark"][1]["xPct"] = "50"; }, false},
        {"an oscillator without its unread unit",
         [](Json& j) { j["pulse"]["inner"]["dark"]["oscillators"][0].erase("unit"); }, false},
        {"a palette without its unread spike", [](Json& j) { j["palettes"]["border"]["ocean"].erase("spike"); }, false},
        {"a hue period table without the size", [](Json& j) { j["pulse"]["huePeriod"] = Json::object(); }, true},
        {"a stop of one number", [](Json& j) { j["rotate"]["beamMaskStops"][0] = Json::array({10}); }, true,
         [](const BeamSpec& s) { EXPECT_EQ(s.rotate.beamMaskStops[0], std::vector<double>{10}); }},
        {"null inside a list", [](Json& j) { j["rotate"]["beamMaskStops"][0][1] = nullptr; }, false},
        {"null inside a table", [](Json& j) { j["pulse"]["huePeriod"]["sm"] = nullptr; }, false},
        {"a Boolean written as a number", [](Json& j) { j["line"]["whiteHighlight"]["dark"]["onBlack"] = 1; }, false},
        {"a table written as a list", [](Json& j) { j["sizePresets"] = Json::array(); }, false},
        {"a top level that is a list", [](Json& j) { j = Json::array({j}); }, false},
    };
    for (const auto& entry : cases) {
        // Each case edits its own copy, so no change leaks into the next one.
        Json json = shippedBeamJSON();
        entry.change(json);
        if (!entry.loads) {
            EXPECT_THROW(BeamSpec::decode(json.dump()), Foundation::DecodingError) << entry.name;
            continue;
        }
        // Catching the error here reports it under the case's name and lets the remaining cases
        // run.
        try {
            auto spec = BeamSpec::decode(json.dump());
            if (entry.check) {
                entry.check(spec);
            }
        } catch (const Foundation::DecodingError& error) {
            ADD_FAILURE() << entry.name << ": " << error.errorDescription();
        }
    }
    // Text that is cut off or empty must give the same error type as JSON of the wrong shape, so
    // callers need to catch only one.
    EXPECT_THROW(BeamSpec::decode("{\"specVersion\": "), Foundation::DecodingError);
    EXPECT_THROW(BeamSpec::decode(""), Foundation::DecodingError);
}

TEST(BeamSpec, ADecodingErrorSaysWhereItIs) {
    Json json = shippedBeamJSON();
    // The index is zero-based: the fourth entry is damaged, and the path below names it "Index 3"
    // between the member names that lead to it.
    json["pulse"]["outerCore"][3]["ci"] = 1.5;
    try {
        BeamSpec::decode(json.dump());
        FAIL() << "decoded";
    } catch (const Foundation::DecodingError& error) {
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"pulse", "outerCore", "Index 3", "ci"}));
    }
}

// The shipped file decodes, is complete for every size, theme and variant, and is the copy compiled in.
TEST(BeamSpec, TheShippedFileIsCompleteAndCompiledIn) {
    const BeamSpec& builtIn = BeamSpec::builtIn();
    // Comparing with an empty list, rather than asking whether it is empty, makes a failure print
    // the entries at fault.
    EXPECT_EQ(builtIn.incompleteEntries(), std::vector<std::string>{});
    const auto& bundle = beamResourceBundle();
    ASSERT_TRUE(bundle.has_value());
    auto file = bundle->url("beam-spec", "json");
    ASSERT_TRUE(file.has_value());
    std::ifstream stream(file->path());
    // Stream buffer iterators keep white space and line breaks, which the exact text comparison
    // with the compiled-in copy needs.
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, BeamSpec::builtInText());
    EXPECT_EQ(BeamSpec::loadBundled(), builtIn);
    EXPECT_EQ(*BeamSpec::shared(), builtIn);
    // Equal pointers show that the shared set is one object handed out again, not loaded anew on
    // each call.
    EXPECT_EQ(BeamSpec::shared().get(), BeamSpec::shared().get());
}

TEST(BeamSpec, IncompleteEntriesNameWhatTheLayerSetsWouldMiss) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::string expected;
    };
    // All these edits pass decoding, which checks types but not lengths, ranges or table keys. A
    // "ci" of 99 is a valid integer, yet it points outside a palette; innerSizes[2] = [4] is a
    // valid list of numbers, yet it is reported as stop 2 with fewer than two. Erasing element 0
    // leaves a list one entry short.
    const Case cases[] = {
        {"theme preset", [](Json& j) { j["sizeThemePresets"]["sm"].erase("light"); },
         "\"sizeThemePresets\" → \"sm\" has no entry \"light\""},
        {"variant", [](Json& j) { j["palettes"]["lineInner"].erase("ocean"); },
         "\"palettes\" → \"lineInner\" has no entry \"ocean\""},
        {"ring map", [](Json& j) { j["pulse"]["ringMap"].erase(0); }, "\"pulse\" → \"ringMap\" is shorter than"},
        {"inner sizes", [](Json& j) { j["pulse"]["innerSizes"].erase(0); }, "\"pulse\" → \"innerSizes\" is shorter than"},
        {"inner size of one number", [](Json& j) { j["pulse"]["innerSizes"][2] = Json::array({4}); },
         "\"pulse\" → \"innerSizes\" stop 2 has fewer than two numbers"},
        {"ci", [](Json& j) { j["pulse"]["outerBloom"][1]["ci"] = 99; }, "has \"ci\" 99 outside a palette"},
        {"stop", [](Json& j) { j["line"]["keyframes"]["breathe"][1] = Json::array({50}); },
         "\"breathe\" stop 1 has fewer than two numbers"},
        {"colour", [](Json& j) { j["palettes"]["small"]["mono"]["inner"][0]["color"] = "#fff"; },
         "colour \"#fff\" does not read"},
    };
    for (const auto& entry : cases) {
        Json json = shippedBeamJSON();
        entry.change(json);
        auto problems = BeamSpec::decode(json.dump()).incompleteEntries();
        // The loop reads the first problem below, so an empty list has to end the test here.
        ASSERT_FALSE(problems.empty()) << entry.name;
        // The expected text is only a part of the message, and only the first problem is compared.
        EXPECT_NE(problems.front().find(entry.expected), std::string::npos) << entry.name << ": " << problems.front();
    }
}

// A bundle folder of the test's own holding `files` (name → content; a name ending in "/" is a folder).
Foundation::Bundle beamTestBundle(const std::map<std::string, std::string>& files) {
    auto folder = makeTestFolder("beam-bundle").appendingPathComponent("Deskloom_BorderBeamKit.bundle", true);
    std::filesystem::create_directories(folder.path());
    for (const auto& [name, content] : files) {
        // A folder named like a file, such as "beam-spec.json/", gives a path that exists but
        // cannot be read as a file.
        if (name.ends_with("/")) {
            std::filesystem::create_directories(folder.path() + "/" + name);
        } else {
            std::ofstream(folder.path() + "/" + name) << content;
        }
    }
    return *Foundation::Bundle::atURL(folder);
}

// Any failure to load the bundled file gives the built-in set and a logged cause; the process goes on.
TEST(BeamSpec, EveryLoadFailureFallsBackToTheBuiltInSet) {
    Json incomplete = shippedBeamJSON();
    // Without this required member the text is still valid JSON, so the failure comes from
    // decoding and its logged cause must mention "pulse".
    incomplete.erase("pulse");
    struct Case {
        const char* name;
        // An empty optional is passed on to loadBundled as the case where no bundle was found.
        std::optional<Foundation::Bundle> bundle;
        std::string cause;
    };
    const Case cases[] = {
        {"no bundle", std::nullopt, "the resource bundle was not found"},
        {"no file", beamTestBundle({{"default.metallib", "{}"}}), "no beam-spec.json in"},
        {"unreadable file", beamTestBundle({{"beam-spec.json/", ""}}), "beam-spec.json"},
        {"not JSON", beamTestBundle({{"beam-spec.json", "{\"specVersion\": 1"}}), ""},
        {"a member missing", beamTestBundle({{"beam-spec.json", incomplete.dump()}}), "pulse"},
    };
    const std::string message = "BorderBeamKit: failed to load bundled beam-spec.json: ";
    for (const auto& entry : cases) {
        // The count is taken before each load because earlier cases have already logged the same
        // message; exactly one more is expected.
        long before = beamLogCount(message);
        EXPECT_EQ(BeamSpec::loadBundled(entry.bundle), BeamSpec::builtIn()) << entry.name;
        // The lines are fetched right after the load because the checks below take the last one to
        // be this case's fault; anything logged in between would break them.
        auto lines = LogFiles::allLoggedLines();
        EXPECT_EQ(beamLogCount(message), before + 1) << entry.name;
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("FAULT"), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find(entry.cause), std::string::npos) << entry.name << ": " << lines.back();
    }
    // A good file in another bundle is read as it stands.
    Json other = shippedBeamJSON();
    // The changed version marks this file's content, so falling back to the built-in set would
    // show that set's version instead.
    other["specVersion"] = "test";
    EXPECT_EQ(BeamSpec::loadBundled(beamTestBundle({{"beam-spec.json", other.dump()}})).specVersion, "test");
}

} // namespace

} // namespace BeamSpecTests
