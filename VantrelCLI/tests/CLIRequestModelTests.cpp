/*
 * Exercises the request half of the wire format: operation names and their classification,
 * arguments, whole requests and command definitions. Filled values must survive encoding and
 * decoding, while sparse or odd JSON must fall back field by field and not fail as a whole. The
 * operation tests depend on declaration order, since the classification test derives the expected
 * layout mode from numeric positions that the naming test pins. One builder supplies filled
 * arguments to the argument and request tests.
 */
#include "VantrelCLI/Request/CLIArguments.hpp"
#include "VantrelCLI/Request/CLICommandDefinition.hpp"
#include "VantrelCLI/Request/CLIOperation.hpp"
#include "VantrelCLI/Request/CLIRequest.hpp"

#include "VantrelCLI/tests/WireTestSupport.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"

#include <gtest/gtest.h>

#include <set>

namespace CLIRequestModelTests {

using namespace VantrelCLI;
using namespace VantrelCLITest;
using nlohmann::json;
using Op = CLIOperation;

namespace {

// Sets all 35 keys that the encoder can write for arguments, which the round trip test counts.
// Each call must return an equal value, because the equality test compares separate calls.
CLIArguments fullArguments() {
    CLIArguments arguments;
    arguments.window = "w1";
    arguments.from = "w0";
    arguments.windows = {"w2", "w3"};
    arguments.desktop = "s1";
    arguments.display = "d1";
    arguments.group = "g1";
    arguments.target = "w4";
    arguments.relativeTo = "w5";
    arguments.first = "w6";
    arguments.second = "w7";
    arguments.active = "w2";
    arguments.anchor = "w3";
    arguments.app = "com.example.app";
    arguments.titleContains = "Draft";
    arguments.titleRegex = "^Draft [0-9]+$";
    arguments.placement = CLIPlacement::floating;
    arguments.mode = CLIMode::snap;
    arguments.side = CLIDirection::left;
    arguments.edge = CLIDirection::right;
    arguments.axis = CLIAxis::vertical;
    arguments.ratio = 0.25;
    arguments.direction = "grow";
    arguments.style = CLIStyle::rows;
    arguments.orientation = CLIStyle::columns;
    // This field is optional, so an explicit false differs from unset: it is written here, whereas
    // default arguments have no such key.
    arguments.enabled = false;
    arguments.frame = CLIRect::make(-5.5, 0, 640, 480);
    arguments.follow = true;
    arguments.allEligible = true;
    arguments.focused = true;
    arguments.includeFullscreen = true;
    arguments.activateDesktop = true;
    arguments.steps = 20;
    CLILayoutSpec spec;
    spec.layout.windowId = "w1";
    arguments.spec = spec;
    arguments.events = {"window", "mode"};
    // A constant identifier and not a generated one, so that two calls compare equal.
    arguments.operationId = Foundation::UUID::fromString("0F8A3C1E-2B4D-4E6F-8A9B-0C1D2E3F4A5B");
    return arguments;
}

} // namespace

TEST(CLIOperation, WireNamesInDeclarationOrder) {
    // The order matters as much as the spelling: inserting a name in the middle shifts the numeric
    // value of each operation after it.
    const std::vector<std::string> names{"status",
                                         "capabilities",
                                         "state",
                                         "windows",
                                         "window",
                                         "displays",
                                         "desktops",
                                         "mode",
                                         "focus",
                                         "move",
                                         "resize",
                                         "desktopFocus",
                                         "displayFocus",
                                         "setFrame",
                                         "fillScreen",
                                         "fullscreen",
                                         "minimize",
                                         "appHide",
                                         "close",
                                         "watch",
                                         "operation",
                                         "flowLayout",
                                         "flowTile",
                                         "flowFloat",
                                         "flowPause",
                                         "flowResume",
                                         "flowArrange",
                                         "flowPlace",
                                         "flowSwap",
                                         "flowBalance",
                                         "flowRotate",
                                         "flowFlip",
                                         "flowOrient",
                                         "flowApply",
                                         "flowRatio",
                                         "flowGroupFocus",
                                         "flowGroupList",
                                         "flowGroupGet",
                                         "flowGroupCreate",
                                         "flowGroupAdd",
                                         "flowGroupRemove",
                                         "flowGroupReorder",
                                         "flowGroupDissolve",
                                         "flowGroupMove",
                                         "snapLayout",
                                         "snapArrange",
                                         "snapPlace",
                                         "snapSetFloating",
                                         "snapApply"};
    auto cases = allCases<Op>();
    // Stops the test on a size mismatch, since the loop indexes both lists with the same position.
    ASSERT_EQ(cases.size(), names.size());
    for (std::size_t position = 0; position < names.size(); ++position) {
        EXPECT_EQ(static_cast<std::size_t>(cases[position]), position);
        EXPECT_EQ(rawValue(cases[position]), names[position]);
        EXPECT_EQ(fromRawValue<Op>(names[position]), cases[position]);
        EXPECT_EQ(json(cases[position]), names[position]);
    }
    EXPECT_EQ(fromRawValue<Op>("flowGroupList"), Op::flowGroupList);
    EXPECT_EQ(static_cast<int>(Op::flowGroupList), 36);
    // Names are matched with their exact case.
    EXPECT_FALSE(fromRawValue<Op>("flowgrouplist").has_value());
    // A bare operation with an unknown name throws. Inside a request the same mistake reads as
    // status instead.
    EXPECT_THROW(decoded<Op>(std::string("\"flow-layout\"")), Foundation::DecodingError);
}

// The four classification sets, each checked over all 49 operations.
TEST(CLIOperation, Classification) {
    // The loop below compares every operation with set membership, so the sets are complete: an
    // operation left out must give false. An operation added later is thus expected to be false in
    // each set until it is listed.
    const std::set<Op> readOnly{Op::status,    Op::capabilities, Op::state,         Op::windows,
                                Op::window,    Op::displays,     Op::desktops,      Op::watch,
                                Op::operation, Op::flowLayout,   Op::flowGroupList, Op::flowGroupGet,
                                Op::snapLayout};
    // Read-only operations such as status are not listed, so a false answer here does not mean
    // that an operation changes something.
    const std::set<Op> allowedWhilePaused{
        Op::focus,      Op::move,       Op::desktopFocus,  Op::displayFocus, Op::setFrame,
        Op::fillScreen, Op::fullscreen, Op::minimize,      Op::appHide,      Op::close,
        Op::flowPause,  Op::flowResume, Op::flowGroupFocus};
    const std::set<Op> crossDesktop{
        Op::move,         Op::flowArrange,   Op::flowPlace,   Op::flowApply, Op::flowGroupCreate,
        Op::flowGroupAdd, Op::flowGroupMove, Op::snapArrange, Op::snapPlace, Op::snapApply};
    for (Op operation : allCases<Op>()) {
        // Adds the operation's name to a failure message, which would otherwise not say which pass
        // of the loop failed.
        SCOPED_TRACE(std::string(rawValue(operation)));
        auto position = static_cast<int>(operation);
        EXPECT_EQ(isReadOnly(operation), readOnly.contains(operation));
        EXPECT_EQ(isAllowedWhileFlowPaused(operation), allowedWhilePaused.contains(operation));
        EXPECT_EQ(allowsCrossDesktopParticipants(operation), crossDesktop.contains(operation));
        EXPECT_EQ(isFlowPauseOrResume(operation), operation == Op::flowPause || operation == Op::flowResume);
        std::optional<CLIMode> family;
        // Positions 21 to 43 run from flowLayout to flowGroupMove, and 44 onward from snapLayout
        // to snapApply. Positions 0 to 20 belong to no layout mode, so watch at 19 has none.
        // Adding an operation before flowLayout or among the flow ones means moving these bounds.
        if (position >= 21 && position <= 43) {
            family = CLIMode::flow;
        } else if (position >= 44) {
            family = CLIMode::snap;
        }
        EXPECT_EQ(layoutMode(operation), family);
    }
    EXPECT_FALSE(isReadOnly(Op::mode));
    EXPECT_FALSE(isAllowedWhileFlowPaused(Op::resize));
    EXPECT_FALSE(layoutMode(Op::watch).has_value());
}

TEST(CLIArguments, DefaultWireForm) {
    // Lists, flags, style and steps are written even at their defaults, while unset optional
    // fields are omitted. The default step count is 1, not 0.
    EXPECT_EQ(encoded(CLIArguments{}), json::parse(R"({
        "windows": [], "style": "auto", "follow": false, "allEligible": false, "focused": false,
        "includeFullscreen": false, "activateDesktop": false, "steps": 1, "events": []})"));
    EXPECT_EQ(decoded<CLIArguments>(std::string("{}")), CLIArguments{});
}

TEST(CLIArguments, FullArgumentsRoundTrip) {
    CLIArguments arguments = fullArguments();
    json written = encoded(arguments);
    EXPECT_EQ(written.size(), 35U);
    EXPECT_EQ(written["operationId"], "0F8A3C1E-2B4D-4E6F-8A9B-0C1D2E3F4A5B");
    // A frame is written as a pair of pairs, first the origin and then the size.
    EXPECT_EQ(written["frame"], json::parse("[[-5.5, 0], [640, 480]]"));
    EXPECT_EQ(written["relativeTo"], "w5");
    EXPECT_EQ(written["spec"]["layout"]["windowId"], "w1");
    EXPECT_EQ(roundTripped(arguments), arguments);
}

TEST(CLIArguments, LenientReading) {
    // The flag given as the text "true" is accepted as a boolean. The dry_run key belongs to the
    // request and not to its arguments, so it is ignored here.
    CLIArguments snake = decoded<CLIArguments>(std::string(R"({"relative_to": "w1", "dry_run": true,
        "all_eligible": "true", "operation_id": "0f8a3c1e-2b4d-4e6f-8a9b-0c1d2e3f4a5b", "title_regex": "x"})"));
    EXPECT_EQ(snake.relativeTo, "w1");
    EXPECT_TRUE(snake.allEligible);
    EXPECT_EQ(snake.operationId, Foundation::UUID::fromString("0F8A3C1E-2B4D-4E6F-8A9B-0C1D2E3F4A5B"));
    EXPECT_EQ(snake.titleRegex, "x");
    // When both spellings are present, the camelCase key wins.
    EXPECT_EQ(decoded<CLIArguments>(json{{"relativeTo", "a"}, {"relative_to", "b"}}).relativeTo, "a");

    // Text holding a number is converted for steps and ratio, but list elements are not converted:
    // the 2 makes the whole windows list empty. Unknown names fall back to the field's default,
    // which is absent for placement and auto for style. The frame is dropped because its second
    // pair has one number.
    CLIArguments odd = decoded<CLIArguments>(std::string(R"({"placement": "sideways", "style": "diagonal",
        "steps": "4", "ratio": "0.5", "spec": [], "windows": ["a", 2], "operationId": "not-a-uuid",
        "mode": null, "frame": [[0, 0], [1]]})"));
    EXPECT_FALSE(odd.placement.has_value());
    EXPECT_EQ(odd.style, CLIStyle::auto_);
    EXPECT_EQ(odd.steps, 4);
    EXPECT_EQ(odd.ratio, 0.5);
    EXPECT_FALSE(odd.spec.has_value());
    EXPECT_TRUE(odd.windows.empty());
    EXPECT_FALSE(odd.operationId.has_value());
    EXPECT_FALSE(odd.mode.has_value());
    EXPECT_FALSE(odd.frame.has_value());
}

TEST(CLIArguments, EqualityComparesEveryField) {
    CLIArguments base = fullArguments();
    EXPECT_EQ(base, fullArguments());
    // Each function changes one field of a filled value, some of them as little as possible, such
    // as height 480 to 481 or steps 20 to 19. They cover plain, optional, list and nested fields.
    std::vector<std::function<void(CLIArguments&)>> changes{
        [](auto& a) { a.window.reset(); },
        [](auto& a) { a.windows.push_back("w9"); },
        [](auto& a) { a.frame = CLIRect::make(-5.5, 0, 640, 481); },
        [](auto& a) { a.ratio = std::nan(""); },
        [](auto& a) { a.spec->layout.windowId = "w2"; },
        [](auto& a) { a.operationId = Foundation::UUID(); },
        [](auto& a) { a.steps = 19; },
        [](auto& a) { a.activateDesktop = false; },
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
        // Starts from a new value each time, so that a change ignored by the comparison cannot
        // hide behind an earlier one.
        CLIArguments changed = fullArguments();
        changes[index](changed);
        EXPECT_NE(changed, base) << "change " << index;
    }
}

TEST(CLIRequest, EmptyObjectReadsAsDefaultRequestWithFreshIdentifier) {
    CLIRequest first = decoded<CLIRequest>(std::string("{}"));
    CLIRequest second = decoded<CLIRequest>(std::string("{}"));
    EXPECT_EQ(first.protocolVersion, 2);
    EXPECT_EQ(first.operation, Op::status);
    EXPECT_EQ(first.arguments, CLIArguments{});
    EXPECT_FALSE(first.ifRevision.has_value());
    EXPECT_FALSE(first.dryRun);
    EXPECT_NE(first.id, second.id);
    // Default construction also generates a new identifier, just as decoding without an id does.
    EXPECT_NE(CLIRequest{}.id, CLIRequest{}.id);
}

TEST(CLIRequest, OperationAndArgumentsReadLeniently) {
    // An unknown operation falls back to status, which is read-only, so a misspelled name does not
    // turn into a changing operation.
    EXPECT_EQ(decoded<CLIRequest>(json{{"operation", "flowgrouplist"}}).operation, Op::status);
    EXPECT_EQ(decoded<CLIRequest>(json{{"operation", "flowGroupList"}}).operation, Op::flowGroupList);
    // Arguments of the wrong type are replaced as a whole by the defaults.
    EXPECT_EQ(decoded<CLIRequest>(json{{"arguments", "w1"}}).arguments, CLIArguments{});
    CLIRequest snake = decoded<CLIRequest>(json{{"protocol_version", 3},
                                                {"dry_run", true},
                                                {"if_revision", "r2"},
                                                {"id", "0f8a3c1e-2b4d-4e6f-8a9b-0c1d2e3f4a5b"}});
    EXPECT_EQ(snake.protocolVersion, 3);
    EXPECT_TRUE(snake.dryRun);
    EXPECT_EQ(snake.ifRevision, "r2");
    EXPECT_EQ(snake.id.uuidString(), "0F8A3C1E-2B4D-4E6F-8A9B-0C1D2E3F4A5B");
    // The leniency stops at the top level: a message that is not an object throws.
    EXPECT_THROW(decoded<CLIRequest>(std::string("[]")), Foundation::DecodingError);
}

TEST(CLIRequest, WireFormAndRoundTrip) {
    CLIRequest request;
    json written = encoded(request);
    // The unset ifRevision has no key, while dryRun is written even when false.
    EXPECT_EQ(keysOf(written),
              (std::set<std::string>{"protocolVersion", "id", "operation", "arguments", "dryRun"}));
    EXPECT_EQ(written["id"], request.id.uuidString());
    EXPECT_EQ(written["operation"], "status");

    CLIRequest full{2, Foundation::UUID(), Op::snapPlace, fullArguments(), "r9", true};
    EXPECT_EQ(roundTripped(full), full);
    CLIRequest other = full;
    // The identifier takes part in equality, so two requests for the same work with different
    // identifiers are unequal.
    other.id = Foundation::UUID();
    EXPECT_NE(other, full);
}

TEST(CLICommandDefinition, WireDefaultsAndRoundTrip) {
    CLICommandDefinition read =
        decoded<CLICommandDefinition>(std::string(R"({"path": "move", "required_options": ["x"]})"));
    // A definition that does not mention availability counts as available.
    EXPECT_TRUE(read.available);
    EXPECT_EQ(read.operation, Op::status);
    EXPECT_EQ(read.requiredOptions, std::vector<std::string>{"x"});
    EXPECT_FALSE(read.positional.has_value());

    // The changes below apply to a local copy and bring in the reason and the mode, which the
    // default wire form leaves out.
    CLICommandDefinition limited = CLICommandDefinition::forOperation(Op::snapArrange);
    limited.available = false;
    limited.unavailableReason = "Snap mode is off.";
    limited.requiredMode = CLIMode::snap;
    EXPECT_EQ(roundTripped(limited), limited);
    json written = encoded(CLICommandDefinition{});
    // Positional, unavailableReason and requiredMode are missing because they are unset.
    EXPECT_EQ(keysOf(written), (std::set<std::string>{"path", "operation", "summary", "options",
                                                      "requiredOptions", "available"}));
    EXPECT_EQ(written["available"], true);
}

} // namespace CLIRequestModelTests
