/*
 * Exercises the reply half of the wire format by encoding values to JSON, decoding them again and
 * comparing, then by feeding sparse or malformed JSON and checking what each field falls back to.
 * Two builders supply filled values: one makes a state, and the other embeds that state and its
 * lists in a response. The CLIJSON tests reuse them to hold the direct text writer and reader to
 * the results of the route through a JSON tree. Tests share only a constant date and the builders,
 * so they can run in any order.
 */
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIJSON.hpp"
#include "VantrelCLI/Reply/CLIMutationResult.hpp"
#include "VantrelCLI/Reply/CLIOperationRecord.hpp"
#include "VantrelCLI/Reply/CLIProtocol.hpp"
#include "VantrelCLI/Reply/CLIResolvedCommand.hpp"
#include "VantrelCLI/Reply/CLIResponse.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"
#include "VantrelCLI/Request/CLIRequest.hpp"

#include "VantrelCLI/tests/WireTestSupport.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Coding/EncodingError.hpp"

#include <gtest/gtest.h>

namespace CLIReplyModelTests {

using namespace VantrelCLI;
using namespace VantrelCLITest;
using nlohmann::json;

namespace {

// This is 2025-03-01T09:30:00Z. It must be a whole second, because the wire's date form has no
// fraction and a fractional value would not survive a round trip.
const Foundation::Date observed = Foundation::Date::fromTimeIntervalSince1970(1740821400);

// Gives a value to each of the 18 keys that the encoder writes, so a field lost in either
// direction makes the round trip unequal. A field added to CLIState should be set here too, or the
// equality checks would compare two defaults.
CLIState fullState() {
    CLIState state;
    state.sessionId = "session-1";
    state.appVersion = "3.2.0";
    state.revision = "r42";
    state.observedAt = observed;
    state.mode = CLIMode::flow;
    state.ready = true;
    state.busy = true;
    state.layoutPaused = true;
    state.layoutRestoreActive = true;
    // The count is stored as given and not derived from the list: it says 2 while windows below
    // holds one entry.
    state.windowCount = 2;
    state.focusedDisplayId = "d1";
    state.recentWindowIds = {"w2", "w1"};
    state.recentDesktopIds = {"s1"};
    CLIWindow window;
    window.id = "w1";
    window.frame = CLIRect::make(0, 0, 100, 100);
    state.windows = {window};
    state.displays = {CLIDisplay{"d1", "1", "Built-in", CLIRect::make(0, 0, 1512, 982),
                                 CLIRect::make(0, 38, 1512, 944), 2, true, "s1"}};
    state.desktops = {CLIDesktop{"s1", "3", 1, "d1", true, false}};
    state.groups = {CLIGroup{"g1", "s1", {"w1", "w2"}, "w1", std::nullopt}};
    CLILayoutNode root;
    root.windowId = "w1";
    state.layouts = {CLILayout{"s1", "geometry", root}};
    return state;
}

// Fills 15 members and leaves protocolVersion and requestId at their defaults, which gives the 17
// keys expected by the round trip test. It includes an error, which keeps the direct reader from
// accepting the encoded text, so tests of that reader must reset the error first.
CLIResponse fullResponse() {
    CLIResponse response;
    response.state = fullState();
    response.windows = fullState().windows;
    response.displays = fullState().displays;
    response.desktops = fullState().desktops;
    response.groups = fullState().groups;
    response.layout = fullState().layouts.front();
    response.commands = CLICommandDefinition::all();
    CLIOperationRecord operation;
    operation.status = "partial";
    operation.startedAt = observed;
    // Adding to a date counts in seconds, so this is written as 09:30:02Z.
    operation.finishedAt = observed + 2;
    response.operation = operation;
    response.result = CLIMutationResult{{"w1", "w2"}, {"w1"}, {"w2"}, "g1", "One window refused."};
    response.error = CLIError("partial_failure",
                              "Some native window updates failed; inspect completed and failed window IDs.");
    response.changed = true;
    response.beforeRevision = "r1";
    response.afterRevision = "r2";
    response.event = "layout,window";
    // The largest unsigned 64-bit value, 2^64 - 1. Passing it through a double would round it to
    // 2^64, and a signed integer could not hold it, so it shows that the cursor stays an unsigned
    // integer all the way.
    response.cursor = 18446744073709551615ULL;

    return response;
}

} // namespace

// Missing keys are not an error. A missing observedAt becomes the 1970 epoch and not the current
// time, unlike startedAt of an operation record.
TEST(CLIState, EmptyObjectReadsAsDefaults) {
    CLIState state = decoded<CLIState>(std::string("{}"));
    EXPECT_EQ(state, CLIState{});
    EXPECT_EQ(state.mode, CLIMode::off);
    EXPECT_EQ(state.observedAt.timeIntervalSince1970(), 0);
    EXPECT_EQ(encoded(state)["observedAt"], "1970-01-01T00:00:00Z");
}

TEST(CLIState, FullStateRoundTripsWithISODates) {
    CLIState state = fullState();
    json written = encoded(state);
    EXPECT_EQ(written["observedAt"], "2025-03-01T09:30:00Z");
    EXPECT_EQ(written["mode"], "flow");
    // The key count catches a newly encoded field that fullState does not set; the equality check
    // below would miss it, since both sides would hold the default.
    EXPECT_EQ(written.size(), 18U);
    EXPECT_EQ(roundTripped(state), state);
}

TEST(CLIState, UnreadablePartsTakeDefaultsWhileTheRestReads) {
    json stored = encoded(fullState());
    // One bad element costs the whole list: the valid w1 entry before it is dropped as well, and
    // windows reads as empty.
    stored["windows"].push_back("not a window");
    // Fractional seconds are outside the accepted date form, so the date falls back to the epoch
    // and is not rounded to 09:30:00.
    stored["observedAt"] = "2025-03-01T09:30:00.250Z";
    stored["mode"] = "tile";
    // The nested braces build a JSON array of two elements, an object with just a desktopId and a
    // null.
    stored["layouts"] = {{{"desktopId", "s1"}}, nullptr};
    // Unknown keys are ignored, so a state with additional fields can still be read.
    stored["future"] = {{"nested", true}};
    CLIState read = decoded<CLIState>(stored);
    EXPECT_TRUE(read.windows.empty());
    EXPECT_TRUE(read.layouts.empty());
    EXPECT_EQ(read.observedAt.timeIntervalSince1970(), 0);
    EXPECT_EQ(read.mode, CLIMode::off);
    // Fields next to the damaged ones keep their values, because each one falls back on its own.
    EXPECT_EQ(read.displays, fullState().displays);
    EXPECT_EQ(read.revision, "r42");
    EXPECT_TRUE(read.layoutRestoreActive);
}

TEST(CLIState, ContainsGroup) {
    CLIState state = fullState();
    EXPECT_TRUE(state.containsGroup("g1"));
    EXPECT_FALSE(state.containsGroup("g2"));
    // An absent identifier matches no group, even when the state has groups.
    EXPECT_FALSE(state.containsGroup(std::nullopt));
    EXPECT_FALSE(CLIState{}.containsGroup("g1"));
}

TEST(CLIResponse, EmptyObjectCarriesOnlyVersionAndFreshRequestId) {
    CLIResponse first = decoded<CLIResponse>(std::string("{}"));
    CLIResponse second = decoded<CLIResponse>(std::string("{}"));
    EXPECT_EQ(first.protocolVersion, 2);
    // A missing identifier is generated on each read, so decoding the same text twice gives two
    // different responses. Comparisons between reads therefore need a text that carries its own
    // requestId.
    EXPECT_NE(first.requestId, second.requestId);
    // Unset optional members are left out of the object and not written as null.
    EXPECT_EQ(keysOf(encoded(first)), (std::set<std::string>{"protocolVersion", "requestId"}));
}

// In a response an unreadable list becomes absent, whereas the same damage in a state gives an
// empty list. The displays entry shows that an object with only an id is readable, so it is the 3
// that spoils windows.
TEST(CLIResponse, ListsWithAnUnreadableElementAreAbsent) {
    CLIResponse read = decoded<CLIResponse>(std::string(
        R"({"windows": [{"id": "w1"}, 3], "displays": [{"id": "d1"}], "groups": "none", "commands": [{}, null]})"));
    EXPECT_FALSE(read.windows.has_value());
    ASSERT_TRUE(read.displays.has_value());
    EXPECT_EQ(read.displays->front().id, "d1");
    EXPECT_FALSE(read.groups.has_value());
    EXPECT_FALSE(read.commands.has_value());
}

TEST(CLIResponse, SnakeCaseEnvelopeKeys) {
    CLIResponse read = decoded<CLIResponse>(std::string(
        R"({"protocol_version": 3, "request_id": "0f8a3c1e-2b4d-4e6f-8a9b-0c1d2e3f4a5b", "before_revision": "r1"})"));
    // Decoding keeps a version above the supported one as it is. Refusing it is a separate
    // decision, made with CLIProtocol::isSupported.
    EXPECT_EQ(read.protocolVersion, 3);
    // Lowercase identifiers are accepted, but they are always printed in uppercase, so compare
    // identifiers as values and not as the received text.
    EXPECT_EQ(read.requestId.uuidString(), "0F8A3C1E-2B4D-4E6F-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(read.beforeRevision, "r1");
}

TEST(CLIResponse, EveryFieldRoundTrips) {
    CLIResponse response = fullResponse();
    json written = encoded(response);
    EXPECT_EQ(written.size(), 17U);
    EXPECT_EQ(written["operation"]["finishedAt"], "2025-03-01T09:30:02Z");
    // One definition for each of the 49 operations.
    EXPECT_EQ(written["commands"].size(), 49U);

    CLIResponse read = roundTripped(response);
    // Members are compared one at a time so that a failure names the member that changed.
    EXPECT_EQ(read.requestId, response.requestId);
    EXPECT_EQ(read.state, response.state);
    EXPECT_EQ(read.windows, response.windows);
    EXPECT_EQ(read.displays, response.displays);
    EXPECT_EQ(read.desktops, response.desktops);
    EXPECT_EQ(read.groups, response.groups);
    EXPECT_EQ(read.layout, response.layout);
    EXPECT_EQ(read.commands, response.commands);
    EXPECT_EQ(read.operation, response.operation);
    EXPECT_EQ(read.result, response.result);
    EXPECT_EQ(read.error, response.error);
    EXPECT_EQ(read.changed, true);
    EXPECT_EQ(read.beforeRevision, "r1");
    EXPECT_EQ(read.afterRevision, "r2");
    EXPECT_EQ(read.event, "layout,window");
    EXPECT_EQ(read.cursor, 18446744073709551615ULL);
}

TEST(CLIError, DefaultsAndWireForm) {
    EXPECT_EQ(decoded<CLIError>(std::string("{}")), CLIError());
    CLIError error;
    EXPECT_EQ(error.code(), "operation_failed");
    EXPECT_EQ(error.message(), "The operation failed.");
    EXPECT_EQ(error.errorDescription(), error.message());
    EXPECT_STREQ(error.what(), "The operation failed.");
    // Pins the exact bytes: no spaces, and no keys for the modes and resource that are unset.
    EXPECT_EQ(CLIJSON::encoder(false).encodeToString(error),
              R"({"code":"operation_failed","message":"The operation failed."})");

    CLIError mismatch("mode_mismatch", "This command requires snap mode.", CLIMode::flow, CLIMode::snap,
                      "s1");
    EXPECT_EQ(encoded(mismatch),
              json::parse(R"({"code": "mode_mismatch", "message": "This command requires snap mode.",
                                                 "currentMode": "flow", "requiredMode": "snap", "resource": "s1"})"));
    EXPECT_EQ(roundTripped(mismatch), mismatch);
    // Equal code and message are not enough for equality; this error is built without the two
    // modes.
    EXPECT_NE(mismatch, CLIError("mode_mismatch", "This command requires snap mode.", "s1"));

    // An unknown mode such as "flat" reads as absent, while "off" is a real mode and stays
    // distinct from absent. A numeric code is turned into its text, so 7 becomes "7".
    CLIError odd =
        decoded<CLIError>(std::string(R"({"current_mode": "flat", "required_mode": "off", "code": 7})"));
    EXPECT_FALSE(odd.currentMode().has_value());
    EXPECT_EQ(odd.requiredMode(), CLIMode::off);
    EXPECT_EQ(odd.code(), "7");
}

TEST(CLIError, ExitCodes) {
    // Codes are matched exactly, including case: invalid_argument gives 2 but Invalid_Argument
    // gives 1. Status 2 covers malformed input, 3 a conflict with the current state or
    // constraints, 4 a partial failure, and a code without an entry of its own ends in 1.
    const std::vector<std::pair<std::string, int>> cases{
        {"invalid_argument", 2},
        {"invalid_request", 2},
        {"invalid_layout", 2},
        {"mode_mismatch", 3},
        {"revision_conflict", 3},
        {"not_ready", 3},
        {"busy", 3},
        {"desktop_not_active", 3},
        {"presentation_conflict", 3},
        {"cross_desktop_group", 3},
        {"constraint_unsatisfied", 3},
        {"unlisted_window", 3},
        {"partial_failure", 4},
        {"incompatible_version", 1},
        {"stale_reference", 1},
        {"window_not_found", 1},
        {"timeout", 1},
        {"disconnected", 1},
        {"cancelled", 1},
        {"operation_failed", 1},
        {"invalid_response", 1},
        {"unavailable", 1},
        {"Invalid_Argument", 1},
        {"", 1},
    };
    for (const auto& [code, exitCode] : cases) {
        EXPECT_EQ(CLIError(code, "message").exitCode(), exitCode) << code;
    }
}

TEST(CLIOperationRecord, DefaultsAreQueuedNow) {
    // Clock readings on both sides of the construction bound the default start time without
    // needing a fixed clock.
    Foundation::Date before = Foundation::Date::now();
    CLIOperationRecord record;
    Foundation::Date after = Foundation::Date::now();
    EXPECT_EQ(record.status, "queued");
    EXPECT_GE(record.startedAt, before);
    EXPECT_LE(record.startedAt, after);
    EXPECT_NE(record.id, CLIOperationRecord{}.id);
    EXPECT_EQ(keysOf(encoded(record)), (std::set<std::string>{"id", "status", "startedAt"}));

    // A start with fractional seconds is not in the wire's date form: it reads as now.
    CLIOperationRecord read = decoded<CLIOperationRecord>(
        std::string(R"({"startedAt": "2025-03-01T09:30:00.5Z", "finishedAt": 3})"));
    // The reading in after was taken before this decode, so a start time filled in now cannot be
    // earlier. The unreadable finishedAt is optional and becomes absent instead.
    EXPECT_GE(read.startedAt, after);
    EXPECT_FALSE(read.finishedAt.has_value());
}

TEST(CLIOperationRecord, FinishedRecordRoundTrips) {
    // The values follow the member order of the record: id, status, start, finish, result, error.
    // Both dates are whole seconds, which the equality after the round trip depends on.
    CLIOperationRecord record{Foundation::UUID(),
                              "failed",
                              observed,
                              observed + 1,
                              CLIMutationResult{{"w1"}, {}, {"w1"}, std::nullopt, std::nullopt},
                              CLIError("cancelled", "The operation was cancelled at a safe boundary.")};
    EXPECT_EQ(roundTripped(record), record);
    EXPECT_EQ(encoded(record)["startedAt"], "2025-03-01T09:30:00Z");
}

TEST(CLIMutationResult, WireForm) {
    // The three lists are written even when empty, while the unset group and message are omitted.
    EXPECT_EQ(encoded(CLIMutationResult{}),
              json::parse(R"({"affectedWindowIds": [], "completedWindowIds": [], "failedWindowIds": []})"));
    CLIMutationResult read = decoded<CLIMutationResult>(
        std::string(R"({"affected_window_ids": ["w1"], "failedWindowIds": ["w1", false], "group_id": "g"})"));
    // The false in failedWindowIds discards the whole list, including the valid "w1", and the
    // missing completedWindowIds reads as empty.
    EXPECT_EQ(read, (CLIMutationResult{{"w1"}, {}, {}, "g", std::nullopt}));
}

TEST(CLIJSON, EncoderSettings) {
    CLIGroup group{"g/1", "s1", {}, std::nullopt, std::nullopt};
    // The compact form escapes the slash in "g/1" as \/, while the indented form below leaves it
    // alone and puts a space on both sides of each colon.
    EXPECT_EQ(CLIJSON::encoder(false).encodeToString(group),
              R"({"desktopId":"s1","id":"g\/1","windowIds":[]})");
    EXPECT_EQ(CLIJSON::encoder(true).encodeToString(group),
              "{\n  \"desktopId\" : \"s1\",\n  \"id\" : \"g/1\",\n  \"windowIds\" : []\n}");
    EXPECT_EQ(CLIJSON::encoder(false).dateEncodingStrategy, Foundation::DateCodingStrategy::iso8601);
    EXPECT_EQ(CLIJSON::decoder().dateDecodingStrategy, Foundation::DateCodingStrategy::iso8601);
}

// Messages go out written straight from their fields: the same bytes as their JSON tree written.
TEST(CLIJSON, MessagesAreWrittenAsTheirTree) {
    // Compares text and not decoded values, so differences in key order, number form or escaping
    // also fail.
    auto sameAsTree = [](const auto& message) {
        EXPECT_EQ(CLIJSON::encodeMessage(message), CLIJSON::encoder(false).encodeToString(message));
    };
    sameAsTree(fullResponse());
    sameAsTree(CLIResponse{});
    CLIState state = fullState();
    // Mixes a slash, quotes, a backslash and a tab with a two-byte and a four-byte UTF-8
    // character, so that both escaped and multi-byte text go through the direct writer.
    state.windows.front().title = "a/b \"q\" \\ \t caf\xC3\xA9 \xF0\x9F\x98\x80";
    // A second window makes the writer place a separator between list elements. Appending an
    // element of the vector to itself is allowed by push_back even if it reallocates.
    state.windows.push_back(state.windows.front());
    state.windows.back().id = "w2";
    CLIResponse status;
    status.state = state;
    sameAsTree(status);
    sameAsTree(state);
    CLIRequest request;
    request.operation = CLIOperation::setFrame;
    request.arguments.windows = {"w1", "w/2"};
    request.arguments.frame = CLIRect::make(1, 2, 3.5, 4);
    sameAsTree(request);
    // The byte C3 starts a two-byte UTF-8 sequence that never ends, and the writer must throw and
    // not emit invalid text.
    state.windows.front().title = "bad \xC3";
    EXPECT_THROW(CLIJSON::encodeMessage(state), Foundation::EncodingError);
}

// Messages of the writer's shape are read straight from their text; anything unusual is left to the tree
// path. Either way the value (or the error) is the one the tree path gives.
TEST(CLIJSON, MessagesAreReadAsTheirTreeReadsThem) {
    // Reduces a read to one string, either the value written again or the error message. Two
    // routes then count as equal only if they give the same value or fail with the same message.
    // The read has to run inside the try, which is why it is passed as a callable.
    auto outcome = [](auto read) -> std::string {
        try {
            return CLIJSON::encodeMessage(read());
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    };
    auto treeRead = [](std::string_view text) {
        return CLIJSON::decoder().decodeValue<CLIResponse>(CLIJSON::parseMessage(text));
    };
    // Gives an empty result when the text is not of the plain shape, which means "use the tree
    // route" and not that the message is invalid.
    auto readStraight = [](std::string_view text) { return CLIJSON::readPlainMessage<CLIResponse>(text); };
    auto sameAsTree = [&](std::string_view text) {
        EXPECT_EQ(outcome([&] { return CLIJSON::decodeMessage<CLIResponse>(text); }),
                  outcome([&] { return treeRead(text); }))
            << text;
    };

    CLIResponse status;
    status.state = fullState();
    status.state->windows.front().title = "a/b \"q\" \\ \t caf\xC3\xA9";
    // Negative zero compares equal to zero, so == could not reveal a lost sign; the loop below
    // compares written text instead.
    status.state->windows.front().processStartedAtUnixTime = -0.0;
    // An error has a reading of its own: such a reply is read through its tree.
    auto failed = CLIJSON::encodeMessage(fullResponse());
    EXPECT_FALSE(readStraight(failed));
    sameAsTree(failed);
    auto full = fullResponse();
    full.error.reset();
    for (const auto& message : {full, status, CLIResponse{}}) {
        auto text = CLIJSON::encodeMessage(message);
        auto straight = readStraight(text);
        // Must be an ASSERT, because the next statement dereferences the result.
        ASSERT_TRUE(straight) << text;
        EXPECT_EQ(CLIJSON::encodeMessage(*straight), CLIJSON::encodeMessage(treeRead(text)));
    }
    CLIRequest request;
    request.operation = CLIOperation::setFrame;
    // The frame brings a negative number, a fraction and a very large exponent to the number
    // reader.
    request.arguments.frame = CLIRect::make(1, -2, 3.5, 4e300);
    auto requestText = CLIJSON::encodeMessage(request);
    ASSERT_TRUE(CLIJSON::readPlainMessage<CLIRequest>(requestText));
    EXPECT_EQ(CLIJSON::decodeMessage<CLIRequest>(requestText), request);

    // A text that decodes must carry a fixed requestId. Without one, each route would generate its
    // own and the two outcomes would differ.
    const std::string id = "\"requestId\":\"" + status.requestId.uuidString() + "\"";
    const std::string window = R"({"id":"w1","frame":[[1,2],[3,4]],"placement":"tiled","spaceIds":[7]})";
    // Each text must be declined by the direct reader and then handled alike by both routes. Some
    // sit just past a limit: cursor 18446744073709551616 is 2^64, and pid 2147483648 is one above
    // the signed 32-bit maximum. Others use another spelling of something readable, such as a
    // snake_case key, a repeated key or 5.0 for an integer. The explicit length 3 keeps the
    // trailing zero byte, which would otherwise end the string early.
    const std::string unusual[] = {
        "{" + id + R"(,"protocol_version":1})",
        "{" + id + R"(,"changed":null})",
        "{" + id + R"(,"changed":true,"extra":1})",
        "{" + id + R"(,"event":"a","event":"b"})",
        "{" + id + R"(,"cursor":5.0})",
        "{" + id + R"(,"cursor":-1})",
        "{" + id + R"(,"cursor":18446744073709551616})",
        "{" + id + R"(,"protocolVersion":"2"})",
        "{" + id + R"(,"event":"caf\u00e9"})",
        "{" + id + R"(,"changed":1})",
        "{" + id + R"(,"windows":[)" + window + R"(,null]})",
        "{" + id + R"(,"windows":[{"id":"w1","frame":[[1,2,9],[3,4]]}]})",
        "{" + id + R"(,"windows":[{"id":"w1","frame":[[1,2],[3]]}]})",
        "{" + id + R"(,"windows":[{"id":"w1","placement":"sideways"}]})",
        "{" + id + R"(,"windows":[{"id":"w1","desktop_ids":["s1"]}]})",
        "{" + id + R"(,"windows":[{"id":"w1","pid":2147483648}]})",
        "{" + id + R"(,"state":{"observedAt":5}})",
        "{" + id + R"(,"state":{"observedAt":"2025-03-01T09:30:00.250Z"}})",
        "{" + id + std::string("}\n\0", 3),
        "{" + id + "} x",
        "{" + id + ",",
        "[" + id + "]",
        "\"text\"",
        std::string(200, '[') + std::string(200, ']'),
    };
    for (const auto& text : unusual) {
        EXPECT_FALSE(readStraight(text)) << text;
        sameAsTree(text);
    }
    // A request identifier it cannot read is left to the tree path, which makes a new one.
    EXPECT_FALSE(readStraight(R"({"requestId":"not an id"})"));
    EXPECT_FALSE(readStraight(R"({"requestId":null})"));
    // Within the writer's shape.
    for (const std::string& text : {"{" + id + ",\"windows\":[" + window + "," + window + "]}",
                                    "{" + id + R"(,"cursor":0,"protocolVersion":-0,"event":"\"\/\n"})",
                                    " { " + id + " , \"changed\" : false } \n"}) {
        EXPECT_TRUE(readStraight(text)) << text;
        sameAsTree(text);
    }
}

TEST(CLIProtocol, SupportedVersions) {
    EXPECT_EQ(CLIProtocol::version, 2);
    // There is no lower bound: zero and negative versions pass, and only those above the current
    // version, 2, are refused.
    for (std::int64_t version : {-1, 0, 1, 2}) {
        EXPECT_TRUE(CLIProtocol::isSupported(version)) << version;
    }
    EXPECT_FALSE(CLIProtocol::isSupported(3));
    EXPECT_FALSE(CLIProtocol::isSupported(INT64_MAX));
}

TEST(CLIResolvedCommand, KeepsTheResolutionTogether) {
    CLIState state = fullState();
    CLIRequest request;
    request.operation = CLIOperation::flowGroupAdd;
    request.arguments.group = "g1";
    CLIResolvedCommand resolved{request, state, state.windows, state.desktops.front(), state.groups.front()};
    // The copy is built from all five parts, and the checks below read them from the copy.
    CLIResolvedCommand copy = resolved;
    EXPECT_EQ(copy.request, request);
    EXPECT_EQ(copy.state, state);
    EXPECT_EQ(copy.windows.size(), 1U);
    EXPECT_EQ(copy.desktop->id, "s1");
    EXPECT_EQ(copy.group->id, "g1");
    // Copy construction is allowed but copy assignment is not, so an existing resolution cannot be
    // overwritten by another one.
    static_assert(!std::is_copy_assignable_v<CLIResolvedCommand>);
}

} // namespace CLIReplyModelTests
