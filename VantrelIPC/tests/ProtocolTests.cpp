/*
 * Pins down the JSON of the link's requests, replies and records, and which malformed texts are
 * refused with which error. Sample values are written and compared with JSON built by hand, then
 * that JSON is read back and compared with the values, so an error shared by writer and reader
 * still shows. The last two tests compare the direct envelope writer and reader with the general
 * coders, called the tree here: the direct path may decline a message, but where it answers it has
 * to agree.
 */
#include "VantrelIPC/tests/ProtocolTestValues.hpp"

#include "VantrelIPC/Protocol/EnvelopeText.hpp"
#include "VantrelIPC/Protocol/IPCRequest.hpp"
#include "VantrelIPC/Protocol/IPCResponse.hpp"

#include "Platform/Foundation/Coding/EncodingError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ProtocolTests {

using namespace ProtocolTestValues;
using nlohmann::json;
using testing::HasSubstr;

namespace {
// The same UUID as `session`, spelled out so that the expected JSON does not pass through the code
// under test.
const char* sessionText = "11111111-2222-3333-4444-555555555555";

// Mirrors `target()` member by member; a change to that sample value has to be repeated here.
json targetJSON() {
    return {{"sessionID", sessionText}, {"spaceUUID", "SPACE-1"}, {"displayIdentifier", "DISPLAY-1"}};
}
// Mirrors `identity()`, including its default window id, and has to change together with it.
json identityJSON(std::uint32_t windowID = 812) {
    return {{"windowID", windowID}, {"pid", 455}, {"processLaunchDate", 7.5e8}};
}
} // namespace

// Every command case in a request, written and read back, with the JSON the companion expects.
TEST(IPCRequest, EveryCommandHasItsJSONBothWays) {
    struct Case {
        IPCCommand command;
        json expected;
        // What `sessionID()` should give for the command: the id itself, the one inside its
        // target, or nothing for the two captures.
        std::optional<Foundation::UUID> session;
    };
    // The JSON of `layoutRestore()`. A rectangle is two nested pairs, origin then size, so
    // CGRectMake(10, 20, 300.5, 400) becomes [[10,20],[300.5,400]].
    json restoreJSON = {{"target", targetJSON()},
                        {"windows",
                         {{{"identity", identityJSON()},
                           {"snapshotUUID", "AAAAAAAA-0000-0000-0000-000000000001"},
                           {"targetFrame", {{10, 20}, {300.5, 400}}},
                           {"isFloating", true},
                           {"isFilledScreen", false},
                           {"restoresWindowState", true}}}},
                        {"layoutSnapshot", "snapshot text"},
                        {"preservesWindowFrames", true},
                        {"requiresWindowCountChange", false}};
    // The rows stand in tag order, because the loop below uses the row index as the tag. Window
    // ids come out ascending whatever order they were given in: {812, 17} is expected as [17,812].
    // A map keyed by window id is a flat array of id, value, id, value, not an object.
    std::vector<Case> cases = {
        {IPCCommand::captureLayoutState({812, 17}),
         {{"captureLayoutState", {{"_0", {17, 812}}}}},
         std::nullopt},
        {IPCCommand::captureLayout(layoutCapture()),
         {{"captureLayout",
           {{"_0",
             {{"spaceUUID", "SPACE-1"},
              {"snapshotUUIDByWindowID", {812, "AAAAAAAA-0000-0000-0000-000000000001"}}}}}}},
         std::nullopt},
        {IPCCommand::beginLayoutRestore(session), {{"beginLayoutRestore", {{"_0", sessionText}}}}, session},
        {IPCCommand::endLayoutRestore(session), {{"endLayoutRestore", {{"_0", sessionText}}}}, session},
        {IPCCommand::isLayoutReady(target()), {{"isLayoutReady", {{"_0", targetJSON()}}}}, session},
        {IPCCommand::acceptLayoutWindows(target(), {identity()}),
         {{"acceptLayoutWindows", {{"_0", targetJSON()}, {"_1", {identityJSON()}}}}},
         session},
        {IPCCommand::applyLayout(layoutRestore()), {{"applyLayout", {{"_0", restoreJSON}}}}, session},
        {IPCCommand::applyFloatingStates(floatingRestore()),
         {{"applyFloatingStates",
           {{"_0",
             {{"target", targetJSON()},
              {"windows", {identityJSON(), identityJSON(17)}},
              {"statesByWindowID", {17, false, 812, true}}}}}}},
         session},
        {IPCCommand::commitLayout(target()), {{"commitLayout", {{"_0", targetJSON()}}}}, session},
    };
    // Stops the test when a command has no row, before the loop indexes `caseKeys` by row. A new
    // command case therefore needs its row here, at the position of its tag.
    ASSERT_EQ(cases.size(), IPCCommand::caseKeys.size());
    for (std::size_t tag = 0; tag < cases.size(); ++tag) {
        const auto& c = cases[tag];
        SCOPED_TRACE(std::string(IPCCommand::caseKeys[tag]));
        EXPECT_EQ(c.command.tag(), tag);
        IPCRequest request{3, uuid("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"), c.command};
        json expected = {
            {"version", 3}, {"id", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"}, {"command", c.expected}};
        // Compared as JSON values, so member order does not matter here; the tests that compare
        // raw text cover it.
        EXPECT_EQ(writtenJSON(request), expected);
        EXPECT_EQ(read<IPCRequest>(expected), request);
        EXPECT_EQ(c.command.sessionID(), c.session);
    }
}

// Every reply case in a response, both ways.
TEST(IPCResponse, EveryReplyHasItsJSONBothWays) {
    // The second window has neither frame nor floating flag, and both members are expected to be
    // missing, not null. A size is a [width, height] pair, and this map has string keys, so it is
    // a plain object, unlike the maps keyed by window id.
    json stateJSON = {{"windows",
                       {{{"identity", identityJSON()},
                         {"spaceUUID", "SPACE-1"},
                         {"logicalFrame", {{0, 25}, {960, 540}}},
                         {"isFloating", false}},
                        {{"identity", identityJSON(17)}, {"spaceUUID", "SPACE-2"}}}},
                      {"filledScreenSizes", {{"DISPLAY-1", {1440, 875}}}}};
    // An absent layout is written as an empty payload object, which keeps it apart from a layout
    // holding an empty string.
    std::vector<std::pair<IPCReply, json>> cases = {
        {IPCReply::success(), {{"success", json::object()}}},
        {IPCReply::layoutState(layoutState()), {{"layoutState", {{"_0", stateJSON}}}}},
        {IPCReply::layout(std::string("text")), {{"layout", {{"_0", "text"}}}}},
        {IPCReply::layout(std::nullopt), {{"layout", json::object()}}},
        {IPCReply::boolean(true), {{"boolean", {{"_0", true}}}}},
        {IPCReply::failure(VantrelIPCError::invalidSession()), {{"failure", {{"_0", "invalidSession"}}}}},
    };
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(expected.dump());
        IPCResponse response{3, session, reply};
        json envelope = {{"version", 3}, {"id", sessionText}, {"reply", expected}};
        EXPECT_EQ(writtenJSON(response), envelope);
        EXPECT_EQ(read<IPCResponse>(envelope), response);
    }
    // An explicit null also reads as no layout, although the writer leaves the member out.
    EXPECT_EQ(read<IPCReply>(R"({"layout":{"_0":null}})"), IPCReply::layout(std::nullopt));
    // Payload members of `success` and unrecognised members beside the case key do not affect the
    // result.
    EXPECT_EQ(read<IPCReply>(R"({"success":{"ignored":1},"unknown":{}})"), IPCReply::success());
}

// The union rules, read on their own and inside an envelope.
TEST(IPCCommand, ReadingRules) {
    struct Case {
        std::string name;
        std::string text;
        std::string failure; // a part of the reading error, or "read"
    };
    // Hides the `target()` helper for the rest of this test; here it is the JSON text to splice
    // into the cases.
    std::string target = targetJSON().dump();
    // Only recognised case keys are counted, and there has to be exactly one. An extra "x" is
    // therefore harmless, while {"unknown":…}, {} and a key in another letter case all count zero
    // and two known keys count two, each giving the same error. Once the case is chosen, a bad or
    // missing payload is reported under its own key, such as _0 or _1.
    std::vector<Case> cases = {
        {"an extra member beside the case key",
         R"({"beginLayoutRestore":{"_0":")" + std::string(sessionText) + R"("},"x":1})", "read"},
        {"extra members in the payload", R"({"commitLayout":{"_0":)" + target + R"(,"_9":true}})", "read"},
        {"only unrecognised members", R"({"unknown":{"_0":1}})",
         "Invalid number of keys found, expected one."},
        {"no member", R"({})", "Invalid number of keys found, expected one."},
        {"two case keys",
         R"({"commitLayout":{"_0":)" + target + R"(},"isLayoutReady":{"_0":)" + target + "}}",
         "Invalid number of keys found, expected one."},
        {"another letter case", R"({"capturelayoutstate":{"_0":[]}})",
         "Invalid number of keys found, expected one."},
        {"a case value that is no object", R"({"captureLayoutState":[1]})", "object"},
        {"no payload", R"({"commitLayout":{}})", "_0"},
        {"acceptLayoutWindows without _1", R"({"acceptLayoutWindows":{"_0":)" + target + "}}", "_1"},
        {"a payload of another type", R"({"beginLayoutRestore":{"_0":12}})", "_0"},
        {"one window id that is not one", R"({"captureLayoutState":{"_0":[1,-2]}})", "_0"},
        {"no object at all", R"([1])", "IPCCommand"},
    };
    for (const auto& c : cases) {
        auto failure = readFailure<IPCCommand>(c.text);
        if (c.failure == "read") {
            EXPECT_EQ(failure, "read") << c.name;
        } else {
            EXPECT_THAT(failure, HasSubstr(c.failure)) << c.name;
            // Inside a request the union's own error gives way to the lookup error naming the member.
            auto request =
                R"({"version":3,"id":")" + std::string(sessionText) + R"(","command":)" + c.text + "}";
            // The envelope's message names just the member that failed, so the detail checked
            // above, such as which payload key was bad, does not show at this level.
            EXPECT_EQ(readFailure<IPCRequest>(request),
                      R"(decode failure: keys: ["command"], nestedKeys: [])")
                << c.name;
        }
    }
    // Ids form a set and a whole number with a fraction part is accepted: [5,5,3.0] reads as {3,
    // 5}. An id such as -2 fails the list, as the case above shows.
    EXPECT_EQ(read<IPCCommand>(R"({"captureLayoutState":{"_0":[5,5,3.0]}})"),
              IPCCommand::captureLayoutState({3, 5}));
}

TEST(IPCReply, AFailureTextOutsideTheWireTextsFailsTheWholeResponse) {
    // Wire texts are matched by exact letter case: `timedOut` is one of them, `timedout` is not.
    EXPECT_THAT(readFailure<IPCReply>(R"({"failure":{"_0":"timedout"}})"), HasSubstr("invalid value"));
    // The payload of `success` is ignored, but it still has to be an object.
    EXPECT_THAT(readFailure<IPCReply>(R"({"success":true})"), HasSubstr("object"));
    auto response =
        R"({"version":3,"id":")" + std::string(sessionText) + R"(","reply":{"failure":{"_0":"nope"}}})";
    EXPECT_EQ(readFailure<IPCResponse>(response), R"(decode failure: keys: ["reply"], nestedKeys: [])");
}

TEST(IPCRequest, EnvelopesReadAndWriteTheirThreeMembers) {
    IPCRequest request{3, session, IPCCommand::acceptLayoutWindows(target(), {identity()})};
    // This variable hides the `json` type alias until the end of the test.
    auto json = writtenJSON(request);
    EXPECT_EQ(json["version"], 3);
    EXPECT_EQ(json["id"], sessionText);
    EXPECT_EQ(json["command"]["acceptLayoutWindows"]["_1"][0]["windowID"], 812);
    EXPECT_EQ(json["command"]["acceptLayoutWindows"]["_1"][0]["processLaunchDate"], 7.5e8);
    EXPECT_EQ(read<IPCRequest>(json), request);

    // Another version reads; the receivers judge it. Extra members are ignored; a missing one fails.
    json["version"] = 2;
    json["extra"] = "ignored";
    // The envelope reads although its version differs from the 3 used elsewhere, so a receiver can
    // still get the id and answer.
    EXPECT_EQ(read<IPCRequest>(json).version, 2);
    json.erase("id");
    // The other version and the extra member are still in place, so the error has to name `id` and
    // nothing else.
    EXPECT_EQ(readFailure<IPCRequest>(json.dump()), R"(decode failure: keys: ["id"], nestedKeys: [])");
    EXPECT_THAT(readFailure<IPCRequest>("[]"), HasSubstr("Expected an object"));
    EXPECT_THAT(readFailure<IPCRequest>("{"), HasSubstr("not valid JSON"));
}

TEST(IPCResponse, EnvelopesReadAndWriteTheirThreeMembers) {
    IPCResponse response{4, session, IPCReply::failure(VantrelIPCError::restoreInProgress())};
    // Compares the raw text, which fixes what a JSON comparison cannot see: members in
    // alphabetical order and no spaces.
    EXPECT_EQ(
        written(response),
        R"({"id":"11111111-2222-3333-4444-555555555555","reply":{"failure":{"_0":"restoreInProgress"}},"version":4})");
    EXPECT_EQ(read<IPCResponse>(written(response)), response);
    EXPECT_EQ(readFailure<IPCResponse>(R"({"version":3,"id":"11111111-2222-3333-4444-555555555555"})"),
              R"(decode failure: keys: ["reply"], nestedKeys: [])");
}

TEST(IPCRequest, NumbersJSONCannotCarryAreRefusedWhenWritten) {
    auto restore = layoutRestore();
    // JSON has no notation for NaN or infinity. The bad width sits deep inside a window's frame,
    // and the encoding error has to come out through the record, the command and the request
    // unchanged in type.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        restore.windows[0].targetFrame.size.width = bad;
        EXPECT_THROW(written(IPCRequest{3, session, IPCCommand::applyLayout(restore)}),
                     Foundation::EncodingError);
    }
    auto withDate = identity();
    withDate.processLaunchDate = Foundation::Date{std::nan("")};
    EXPECT_THROW(written(IPCCommand::acceptLayoutWindows(target(), {withDate})), Foundation::EncodingError);
}

TEST(VantrelIPCError, WireTextsDescriptionsAndReading) {
    // The rows follow the order of `allCases()`, since the loop pairs the two by index. The first
    // text travels on the link, so changing it breaks the other side; the second is the
    // description shown for the error.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"unavailable", "Vantrel is not available."},
        {"disconnected", "The connection to Vantrel was closed."},
        {"timedOut", "Vantrel did not respond in time."},
        {"incompatibleVersion", "Vantrel and Deskloom use incompatible communication versions."},
        {"invalidMessage", "Vantrel received an invalid request or response."},
        {"messageTooLarge", "The layout message is too large."},
        {"alreadyListening", "A Vantrel listener is already running."},
        {"invalidSocketPath", "The Vantrel socket directory is not available."},
        {"restoreInProgress", "A layout restore is already in progress."},
        {"invalidSession", "The layout restore session has ended."},
        {"windowIdentityChanged", "A window changed or closed during restore."},
        {"desktopUnavailable", "The target desktop is not available."},
        {"operationFailed", "Vantrel could not complete the layout operation."},
    };
    // Ends the test on a count mismatch, so the loop cannot index past the shorter list and a new
    // error without a row is noticed.
    ASSERT_EQ(VantrelIPCError::allCases().size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        VantrelIPCError error(VantrelIPCError::allCases()[index]);
        EXPECT_EQ(error.wireText(), expected[index].first);
        EXPECT_EQ(error.errorDescription(), expected[index].second);
        EXPECT_EQ(VantrelIPCError::fromWireText(expected[index].first), error);
        // The hash is that of the wire text, so equal errors hash alike and the value does not
        // depend on the order of the cases.
        EXPECT_EQ(std::hash<VantrelIPCError>{}(error), std::hash<std::string_view>{}(expected[index].first));
        EXPECT_EQ(read<IPCReply>(json{{"failure", {{"_0", expected[index].first}}}}),
                  IPCReply::failure(error));
    }
    // Lookup gives nothing for a near miss; neither letter case nor a trailing space is forgiven.
    EXPECT_FALSE(VantrelIPCError::fromWireText("timedout"));
    EXPECT_FALSE(VantrelIPCError::fromWireText("timedOut "));
    EXPECT_NE(VantrelIPCError::timedOut(), VantrelIPCError::unavailable());
}

TEST(VantrelLayoutState, MissingOrUnreadableMembersReadAsEmpty) {
    // Three degrees of damage give the same empty state: members missing, members of the wrong
    // type, and containers of the right type with a bad element. In the last text the window has
    // no identity and the size is a string, and each failure empties its whole container instead
    // of skipping the one entry.
    for (const char* text : {R"({})", R"({"windows":5,"filledScreenSizes":[1]})",
                             R"({"windows":[{"spaceUUID":"S"}],"filledScreenSizes":{"D":"wide"}})"}) {
        EXPECT_EQ(read<VantrelLayoutState>(std::string(text)), VantrelLayoutState::empty()) << text;
    }
    // The leniency covers members only; a top level that is not an object still fails.
    EXPECT_THAT(readFailure<VantrelLayoutState>("[]"), HasSubstr("Expected an object"));
    EXPECT_EQ(written(VantrelLayoutState::empty()), R"({"filledScreenSizes":{},"windows":[]})");
    EXPECT_EQ(read<VantrelLayoutState>(written(layoutState())), layoutState());
}

TEST(VantrelWindowLayoutState, AnUnreadableFrameOrFlagIsAbsentAndLeftOutWhenWritten) {
    // Both optional members are present but unusable, one null and one of the wrong type.
    // `identity` and `spaceUUID` are good, so the record as a whole has to read.
    json state = {
        {"identity", identityJSON()}, {"spaceUUID", "S"}, {"logicalFrame", nullptr}, {"isFloating", "maybe"}};
    auto read1 = read<VantrelWindowLayoutState>(state);
    EXPECT_FALSE(read1.logicalFrame);
    // This tests presence, not the flag's value: an optional holding false would count as true
    // here and fail the check.
    EXPECT_FALSE(read1.isFloating);
    state["logicalFrame"] = "wide";
    EXPECT_FALSE(read<VantrelWindowLayoutState>(state).logicalFrame);
    // What could not be read is dropped for good: writing the record again leaves both members out
    // instead of writing null.
    EXPECT_EQ(writtenJSON(read1), (json{{"identity", identityJSON()}, {"spaceUUID", "S"}}));
}

TEST(VantrelLayoutRestore, RequiredDefaultedAndOptionalFields) {
    // Starts from a complete record and damages three members in different ways, so that one read
    // covers a missing flag, an unreadable flag and a missing optional text.
    json restore = writtenJSON(layoutRestore());
    restore.erase("preservesWindowFrames");
    restore["requiresWindowCountChange"] = "unreadable";
    restore.erase("layoutSnapshot");
    auto read1 = read<VantrelLayoutRestore>(restore);
    // The sample value has this flag set to true, so false here can only come from the default.
    EXPECT_FALSE(read1.preservesWindowFrames);
    EXPECT_FALSE(read1.requiresWindowCountChange);
    EXPECT_FALSE(read1.layoutSnapshot);
    // A defaulted flag is written out again as false, unlike an absent optional, which is left
    // out.
    EXPECT_EQ(writtenJSON(read1)["preservesWindowFrames"], false);

    // One bad window fails the record (where the layout state would only drop its list).
    restore["windows"].push_back(json{{"snapshotUUID", "AAAAAAAA-0000-0000-0000-000000000001"}});
    // The added window has no identity. The message names the list, not the position of the bad
    // entry.
    EXPECT_EQ(readFailure<VantrelLayoutRestore>(restore.dump()),
              R"(decode failure: keys: ["windows"], nestedKeys: [])");
    // A missing list gives the same text as an unreadable one, so the message alone does not tell
    // the two apart.
    restore.erase("windows");
    EXPECT_EQ(readFailure<VantrelLayoutRestore>(restore.dump()),
              R"(decode failure: keys: ["windows"], nestedKeys: [])");
}

TEST(VantrelWindowIdentity, EqualityAndTheKeyAFailureNames) {
    auto a = identity();
    auto b = identity();
    // Near 7.5e8 neighbouring doubles are about 1.2e-7 apart, so adding 0.001 does change the
    // value. Equality has to be exact: the same window id and pid with a slightly different launch
    // date is another identity.
    b.processLaunchDate = b.processLaunchDate + 0.001;
    EXPECT_NE(a, b);
    EXPECT_EQ(a, identity());
    json missing = identityJSON();
    missing.erase("processLaunchDate");
    EXPECT_EQ(readFailure<VantrelWindowIdentity>(missing.dump()),
              R"(decode failure: keys: ["processLaunchDate"], nestedKeys: [])");
    // The snake_case form of a name is found too.
    json snake = {{"window_i_d", 3}, {"pid", 4}, {"process_launch_date", 5.5}};
    // The conversion puts an underscore before every capital, so windowID is looked up as
    // window_i_d, not window_id.
    EXPECT_EQ(read<VantrelWindowIdentity>(snake), (VantrelWindowIdentity{3, 4, Foundation::Date{5.5}}));
}

TEST(VantrelFloatingRestore, WindowIDMapsAreFlatAlternatingArrays) {
    json restore = writtenJSON(floatingRestore());
    // The sample lists 812 before 17, but the map is ordered by id, so 17 and its flag are written
    // first.
    EXPECT_EQ(restore["statesByWindowID"], (json{17, false, 812, true}));
    // An explicit empty array, since assigning empty braces would store null instead.
    restore["statesByWindowID"] = json::array();
    EXPECT_TRUE(read<VantrelFloatingRestore>(restore).statesByWindowID.empty());
    // On a repeated id the last pair wins: [5,true,5,false] reads as 5 → false.
    restore["statesByWindowID"] = {5, true, 5, false};
    EXPECT_EQ(read<VantrelFloatingRestore>(restore).statesByWindowID,
              (std::map<std::uint32_t, bool>{{5, false}}));
    // The bad arrays include an id without a value, an id written as a string and a value that is
    // not a boolean. Each one fails the record; no pair is skipped.
    for (json bad : {json{5, true, 6}, json{{{"5", true}}}, json{"5", true}, json{5, "yes"}}) {
        restore["statesByWindowID"] = bad;
        EXPECT_EQ(readFailure<VantrelFloatingRestore>(restore.dump()),
                  R"(decode failure: keys: ["statesByWindowID"], nestedKeys: [])")
            << bad.dump();
    }
    auto capture = writtenJSON(layoutCapture());
    // The same pairing rule holds for maps with UUID values: one id and nothing after it is
    // refused.
    capture["snapshotUUIDByWindowID"] = {812};
    EXPECT_EQ(readFailure<VantrelLayoutCapture>(capture.dump()),
              R"(decode failure: keys: ["snapshotUUIDByWindowID"], nestedKeys: [])");
}

TEST(VantrelRestoreTarget, ExtraMembersAreIgnored) {
    json withExtra = targetJSON();
    withExtra["extra"] = {1, 2};
    EXPECT_EQ(read<VantrelRestoreTarget>(withExtra), target());
    EXPECT_EQ(
        written(target()),
        R"({"displayIdentifier":"DISPLAY-1","sessionID":"11111111-2222-3333-4444-555555555555","spaceUUID":"SPACE-1"})");
}

namespace {
// What writing gives: the text, or the error's message.
template <class Write> std::string writeOutcome(Write write) {
    // Turns an exception into comparable text, so two writers can be held to the same failure
    // message as well as to the same output.
    try {
        return write();
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

// A text read straight and through the tree: the straight reading may decline, but never reads otherwise.
template <class Envelope, class Read>
void expectReadAsTheTree(const std::string& text, Read readStraight, bool straight) {
    SCOPED_TRACE(text);
    auto direct = readStraight(text);
    // Fails in both directions: when the direct reader declines a text it should take, and when it
    // takes one it should leave.
    EXPECT_EQ(direct.has_value(), straight);
    // A text the tree refuses must not be accepted directly, or the answer would depend on which
    // reader ran.
    if (readFailure<Envelope>(text) != "read") {
        EXPECT_FALSE(direct);
        return;
    }
    if (direct) {
        EXPECT_EQ(*direct, read<Envelope>(text));
    }
}
} // namespace

// The envelopes written without a tree are the tree's text, byte for byte (escapes, versions, failures to
// write), and the messages of other shapes are left to the tree.
TEST(EnvelopeText, WritesTheTreesTextAndLeavesTheRestToIt) {
    // Gathers what needs care in a JSON string: a slash, quotes, a non-ASCII letter, tab, newline,
    // a control character and an empty string.
    VantrelRestoreTarget unusual{session, "A/B \"quoted\" \u00e9\t\n\x01", ""};
    // The byte 0xff occurs in no valid UTF-8, so this covers text that cannot be encoded properly;
    // both writers have to end the same way.
    VantrelRestoreTarget notText{session, "bad \xff byte", "DISPLAY-1"};
    std::vector<IPCRequest> requests;
    // Three versions times eight commands give 24 requests. The versions include a negative one
    // and the largest 64-bit value, and the window ids reach 4294967295, the largest that fits 32
    // bits.
    for (std::int64_t version :
         {std::int64_t(3), std::int64_t(-1), std::numeric_limits<std::int64_t>::max()}) {
        for (const auto& command :
             {IPCCommand::captureLayoutState({}), IPCCommand::captureLayoutState({812, 17, 4294967295u}),
              IPCCommand::beginLayoutRestore(session), IPCCommand::endLayoutRestore(session),
              IPCCommand::isLayoutReady(target()), IPCCommand::isLayoutReady(unusual),
              IPCCommand::commitLayout(target()), IPCCommand::commitLayout(notText)}) {
            requests.push_back(IPCRequest{version, uuid("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"), command});
        }
    }
    for (const auto& request : requests) {
        // If the direct writer declines, the outcome is "nothing", which is not JSON and so cannot
        // equal the tree's text. Declining one of these shapes therefore fails the test.
        auto direct = writeOutcome([&] { return EnvelopeText::write(request).value_or("nothing"); });
        EXPECT_EQ(direct, writeOutcome([&] { return written(request); }));
    }
    std::vector<IPCResponse> responses;
    // The last layout is a lone 0xc3, the first byte of a two-byte UTF-8 sequence with its second
    // byte missing.
    for (const auto& reply :
         {IPCReply::success(), IPCReply::boolean(true), IPCReply::boolean(false),
          IPCReply::failure(VantrelIPCError::invalidSession()),
          IPCReply::failure(VantrelIPCError::timedOut()), IPCReply::layout(std::nullopt),
          IPCReply::layout(std::string("a/b \"c\" \u00e9")), IPCReply::layout(std::string("\xc3"))}) {
        responses.push_back(IPCResponse{3, session, reply});
    }
    for (const auto& response : responses) {
        auto direct = writeOutcome([&] { return EnvelopeText::write(response).value_or("nothing"); });
        EXPECT_EQ(direct, writeOutcome([&] { return written(response); }));
    }
    // The four remaining commands carry nested records or maps. The direct writer has to return
    // nothing for them, which leaves them to the tree; together with the list above, every command
    // kind is covered.
    for (const auto& command :
         {IPCCommand::captureLayout(layoutCapture()), IPCCommand::acceptLayoutWindows(target(), {identity()}),
          IPCCommand::applyLayout(layoutRestore()), IPCCommand::applyFloatingStates(floatingRestore())}) {
        EXPECT_FALSE(EnvelopeText::write(IPCRequest{3, session, command})) << command.caseKey();
    }
    EXPECT_FALSE(EnvelopeText::write(IPCResponse{3, session, IPCReply::layoutState(layoutState())}));
}

// Texts of the writer's shape read straight, as the tree reads them; every other text is left to the tree,
// whatever it makes of it.
TEST(EnvelopeText, ReadsOnlyTheWritersShapeAndAsTheTreeReadsIt) {
    auto readRequest = [](const std::string& text) { return EnvelopeText::readRequest(text); };
    auto readResponse = [](const std::string& text) { return EnvelopeText::readResponse(text); };
    std::string id = R"("id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")";
    std::string target =
        R"({"displayIdentifier":"D","sessionID":"11111111-2222-3333-4444-555555555555","spaceUUID":"S"})";
    // Puts the members in the writer's order: command, id, version. `rest` replaces the version
    // part, so a case can alter it or add a member after it.
    auto request = [&](const std::string& command, const std::string& rest = R"("version":3)") {
        return R"({"command":)" + command + "," + id + "," + rest + "}";
    };
    struct Case {
        std::string text;
        // Whether the direct reader has to take the text. False does not mean malformed: the tree
        // reads some of those texts, and the check then asks just that the direct reader decline.
        bool straight;
    };
    std::vector<Case> requests = {
        {request(R"({"isLayoutReady":{"_0":)" + target + "}}"), true},
        {request(R"({"commitLayout":{"_0":)" + target + "}}"), true},
        {request(R"({"beginLayoutRestore":{"_0":"11111111-2222-3333-4444-555555555555"}})"), true},
        {request(R"({"endLayoutRestore":{"_0":"11111111-2222-3333-4444-555555555555"}})"), true},
        {request(R"({"captureLayoutState":{"_0":[5,5,3,4294967295]}})"), true},
        {request(R"({"captureLayoutState":{"_0":[]}})"), true},
        {request(R"({"captureLayoutState":{"_0":[1,-2]}})"), false},
        {request(R"({"captureLayoutState":{"_0":[3.0]}})"), false},
        {request(R"({"captureLayoutState":{"_0":[4294967296]}})"), false},
        {" \n" + request(R"( { "isLayoutReady" : { "_0" : )" + target + " } } ") + " ", true},
        {request(R"({"beginLayoutRestore":{"_0":"11111111-2222-3333-4444-55555555555a"}})"), true},
        {request(
             R"({"isLayoutReady":{"_0":{"displayIdentifier":"D\/\"\n","sessionID":"11111111-2222-3333-4444-555555555555","spaceUUID":"\u0053"}}})"),
         false},
        {request(
             R"({"isLayoutReady":{"_0":{"displayIdentifier":"D\/\"\n","sessionID":"11111111-2222-3333-4444-555555555555","spaceUUID":""}}})"),
         true},
        {request(
             R"({"isLayoutReady":{"_0":{"sessionID":"11111111-2222-3333-4444-555555555555","displayIdentifier":"D","spaceUUID":"S"}}})"),
         false},
        {request(
             R"({"isLayoutReady":{"_0":{"displayIdentifier":"D","session_id":"11111111-2222-3333-4444-555555555555","spaceUUID":"S"}}})"),
         false},
        {request(R"({"isLayoutReady":{"_0":{"displayIdentifier":"D","sessionID":"nope","spaceUUID":"S"}}})"),
         false},
        {request(
             R"({"isLayoutReady":{"_0":{"displayIdentifier":7,"sessionID":"11111111-2222-3333-4444-555555555555","spaceUUID":"S"}}})"),
         false},
        {request(R"({"isLayoutReady":{"_0":)" + target + R"(,"_9":true}})"), false},
        {request(R"({"isLayoutReady":{"_0":null}})"), false},
        {request(R"({"isLayoutReady":{"_0":)" + target + R"(},"x":1})"), false},
        {request(R"({"applyLayout":{"_0":{}}})"), false},
        {request(R"({"isLayoutReady":{"_0":)" + target + "}}", R"("version":3.0)"), false},
        {request(R"({"isLayoutReady":{"_0":)" + target + "}}", R"("version":-4)"), true},
        {request(R"({"isLayoutReady":{"_0":)" + target + "}}", R"("version":9223372036854775808)"), false},
        {request(R"({"isLayoutReady":{"_0":)" + target + "}}", R"("version":3,"extra":1)"), false},
        {request(R"({"isLayoutReady":{"_0":)" + target + "}}") + " x", false},
        {R"({"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","command":{"isLayoutReady":{"_0":)" + target +
             R"(}},"version":3})",
         false},
    };
    for (const auto& c : requests) {
        expectReadAsTheTree<IPCRequest>(c.text, readRequest, c.straight);
    }
    // `version` is spliced in as raw JSON, so passing "3" with its quotes gives a string where a
    // number belongs.
    auto response = [&](const std::string& reply, const std::string& version = "3") {
        return "{" + id + R"(,"reply":)" + reply + R"(,"version":)" + version + "}";
    };
    // A null layout and a `success` with an ignored member are both readable by the tree, as the
    // reply tests above show, yet the writer does not produce them, so the direct reader declines.
    // An unknown failure text is declined here and refused by the tree as well.
    std::vector<Case> responses = {
        {response(R"({"success":{}})"), true},
        {response(R"({"boolean":{"_0":true}})"), true},
        {response(R"({"boolean":{"_0":false}})"), true},
        {response(R"({"failure":{"_0":"restoreInProgress"}})"), true},
        {response(R"({"layout":{}})"), true},
        {response(R"({"layout":{"_0":"text \" \/"}})"), true},
        {response(R"({"layout":{"_0":null}})"), false},
        {response(R"({"failure":{"_0":"nope"}})"), false},
        {response(R"({"success":{"ignored":1}})"), false},
        {response(R"({"boolean":{"_0":1}})"), false},
        {response(R"({"boolean":{"_0":true}})", "\"3\""), false},
        {response(R"({"layoutState":{"_0":{"windows":[]}}})"), false},
    };
    for (const auto& c : responses) {
        expectReadAsTheTree<IPCResponse>(c.text, readResponse, c.straight);
    }
}

} // namespace ProtocolTests
