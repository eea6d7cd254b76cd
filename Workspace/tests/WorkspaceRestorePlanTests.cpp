/*
 * Checks how a restore plan is read from JSON, written back, compared and hashed, and how the
 * planner picks a target frame, clamps it and compares window counts. Small builders supply valid
 * starting values, and a test then changes just the part it is about, so a failure points at one
 * rule. The planner tests run tables of cases through a single loop, with the expected result
 * stored beside the input. No state is shared between tests beyond constant text, so they can run
 * in any order.
 */
#include "Workspace/Restore/WorkspacePlannedWindowAction.hpp"
#include "Workspace/Restore/WorkspaceRestorePlan.hpp"
#include "Workspace/Restore/WorkspaceRestorePlanner.hpp"
#include "Workspace/Restore/WorkspaceRestoreWindowClaim.hpp"

#include "Workspace/tests/WorkspaceTestSupport.hpp"
#include "coding-support/Containers/KeyLookupFailure.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace WorkspaceRestorePlanTests {

using namespace Workspace;
namespace Planner = Workspace::WorkspaceRestorePlanner;

// Compared as text with uuidString() and with the encoded JSON, so it has to stay in the
// upper-case hyphenated form that is written out.
const char* const snapshotText = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

// Holds just the keys a plan cannot be decoded without. The outer braces become a JSON object
// because each inner pair starts with a string, while the pairs inside targetFrame start with
// numbers and so become nested arrays: [[10, 20], [300, 200]].
nlohmann::json minimalPlan() {
    return {{"snapshotUUID", snapshotText},
            {"liveWindowID", 42},
            {"targetDisplayIdentifier", "D1"},
            {"targetFrame", {{10, 20}, {300, 200}}},
            {"action", "sameBundleID"},
            {"usedFallback", true}};
}

// Fields not assigned here keep the struct's own initial values. The frame has a positive size,
// which lets the comparison test describe the same rectangle from its opposite corner.
WorkspaceRestorePlan examplePlan() {
    WorkspaceRestorePlan plan;
    // The optional is dereferenced unchecked, so snapshotText must remain a parsable UUID.
    plan.snapshotUUID = *Foundation::UUID::fromString(snapshotText);
    plan.liveWindowID = 42;
    plan.targetDisplayIdentifier = "D1";
    plan.targetFrame = CGRectMake(200, 10, 100, 50);
    plan.action = "sameWindowID";
    return plan;
}

TEST(WorkspaceRestorePlan, DecodesWithItsDefaultsAndNeedsItsSixIdentifyingKeys) {
    auto plan = WorkspaceTesting::decoded<WorkspaceRestorePlan>(minimalPlan());
    EXPECT_EQ(plan.snapshotUUID.uuidString(), snapshotText);
    EXPECT_EQ(plan.liveWindowID, 42u);
    // The first pair is the origin and the second the size, so [[10, 20], [300, 200]] reads as x
    // 10, y 20, width 300, height 200.
    EXPECT_EQ(plan.targetFrame, CGRectMake(10, 20, 300, 200));
    EXPECT_TRUE(plan.usedFallback);
    // Plans written before the flag existed still have to be moved; every other flag reads false.
    EXPECT_TRUE(plan.requiresWindowMove);
    EXPECT_FALSE(plan.isFloating || plan.isFilledScreen || plan.isMinimized || plan.isFullScreen || plan.appHidden ||
                 plan.restoresWindowState);

    // An action text is kept as read, even one that names no action.
    auto odd = minimalPlan();
    odd["action"] = "teleported";
    odd["requiresWindowMove"] = false;
    odd["isFloating"] = nlohmann::json::array(); // unreadable: the default
    auto oddPlan = WorkspaceTesting::decoded<WorkspaceRestorePlan>(odd);
    EXPECT_EQ(oddPlan.action, "teleported");
    EXPECT_FALSE(oddPlan.requiresWindowMove);
    EXPECT_FALSE(oddPlan.isFloating);

    // Each pass starts from a fresh minimal plan, so exactly one key is absent at a time and the
    // trace names it. A key that gained a default would stop throwing and fail here.
    for (const char* key :
         {"snapshotUUID", "liveWindowID", "targetDisplayIdentifier", "targetFrame", "action", "usedFallback"}) {
        SCOPED_TRACE(key);
        auto missing = minimalPlan();
        missing.erase(key);
        EXPECT_THROW(WorkspaceTesting::decoded<WorkspaceRestorePlan>(missing), CodingSupport::KeyLookupFailure);
    }
    // Text fields take the lenient conversions; the others have values that never read.
    for (const char* key : {"snapshotUUID", "liveWindowID", "targetFrame", "usedFallback"}) {
        SCOPED_TRACE(key);
        auto unreadable = minimalPlan();
        // A one-element array holding text is neither a UUID, a number, a pair of pairs nor a
        // boolean. For a required key this ends in the same failure type as a missing key, unlike
        // the optional isFloating above, which falls back to its default.
        unreadable[key] = nlohmann::json::array({"x"});
        EXPECT_THROW(WorkspaceTesting::decoded<WorkspaceRestorePlan>(unreadable), CodingSupport::KeyLookupFailure);
    }
    // The top level must be an object; an array is reported as a decoding error.
    EXPECT_THROW(WorkspaceTesting::decoded<WorkspaceRestorePlan>(nlohmann::json::array()), Foundation::DecodingError);
}

TEST(WorkspaceRestorePlan, EncodesEveryFieldAndReadsItBack) {
    auto plan = examplePlan();
    // These three values are the opposite of what decoding assumes for an absent key. If the
    // encoder dropped one, the default would come back and the round trip at the end would no
    // longer compare equal.
    plan.isMinimized = true;
    plan.restoresWindowState = true;
    plan.requiresWindowMove = false;
    nlohmann::json json = plan;
    // Six required keys, requiresWindowMove and the six flags that default to false make 13. A new
    // encoded field has to raise this number.
    EXPECT_EQ(json.size(), 13u);
    EXPECT_EQ(json["snapshotUUID"], snapshotText);
    // JSON numbers compare by value, so the whole numbers parsed here match even if the frame was
    // written as floating point.
    EXPECT_EQ(json["targetFrame"], nlohmann::json::parse("[[200, 10], [100, 50]]"));
    EXPECT_EQ(json["requiresWindowMove"], false);
    EXPECT_EQ(WorkspaceTesting::decoded<WorkspaceRestorePlan>(json), plan);
}

TEST(WorkspaceRestorePlan, FramesCompareAsRectanglesAndEqualPlansHashAlike) {
    auto plan = examplePlan();
    auto flipped = plan;
    // The same area described from the opposite corner: 300 - 100 = 200 and 60 - 50 = 10, which
    // gives back (200, 10, 100, 50). Equality accepts this, so the hash has to be taken from a
    // form that ignores the sign too, or equal plans could land in different buckets of a hashed
    // container.
    flipped.targetFrame = CGRectMake(300, 60, -100, -50);
    EXPECT_EQ(plan, flipped);
    EXPECT_EQ(std::hash<WorkspaceRestorePlan>{}(plan), std::hash<WorkspaceRestorePlan>{}(flipped));

    auto null = plan;
    null.targetFrame = CGRectNull;
    auto otherNull = plan;
    // An infinite origin makes a rectangle null whatever its size, so the 5 by 5 must affect
    // neither equality nor the hash.
    otherNull.targetFrame = CGRectMake(INFINITY, INFINITY, 5, 5);
    EXPECT_EQ(null, otherNull);
    EXPECT_EQ(std::hash<WorkspaceRestorePlan>{}(null), std::hash<WorkspaceRestorePlan>{}(otherNull));
    EXPECT_NE(null, plan);
    // Null and zero both cover no area but stay distinct: zero has a real position at the origin.
    auto zero = plan;
    zero.targetFrame = CGRectZero;
    EXPECT_NE(null, zero);

    auto moved = plan;
    moved.requiresWindowMove = !plan.requiresWindowMove;
    EXPECT_NE(plan, moved);
    auto action = plan;
    action.action = "sameBundleID";
    EXPECT_NE(plan, action);
}

// The raw text is what gets stored, so renaming a case would make stored text unreadable. Matching
// is exact, including letter case: the lookup by raw value answers nullopt for unknown text, while
// reading from JSON throws for unknown text and for a number.
TEST(WorkspaceRestorePlan, ActionsHaveTheirCaseNamesAsRawText) {
    for (auto action : {WorkspaceRestoreAction::sameWindowID, WorkspaceRestoreAction::sameBundleID,
                        WorkspaceRestoreAction::materializeMissingWindow}) {
        EXPECT_EQ(fromRawValue<WorkspaceRestoreAction>(rawValue(action)), action);
        nlohmann::json json = action;
        EXPECT_EQ(json, std::string(rawValue(action)));
        EXPECT_EQ(json.get<WorkspaceRestoreAction>(), action);
    }
    EXPECT_EQ(rawValue(WorkspaceRestoreAction::materializeMissingWindow), "materializeMissingWindow");
    EXPECT_EQ(fromRawValue<WorkspaceRestoreAction>("SameWindowID"), std::nullopt);
    EXPECT_THROW(nlohmann::json("sameWindowId").get<WorkspaceRestoreAction>(), std::exception);
    EXPECT_THROW(nlohmann::json(0).get<WorkspaceRestoreAction>(), std::exception);

    // The restore's other records carry the enumeration itself.
    WorkspaceRestoreWindowClaim claim{{}, WorkspaceRestoreAction::sameBundleID};
    EXPECT_EQ(claim.action, WorkspaceRestoreAction::sameBundleID);
    EXPECT_EQ(WorkspaceWindowLaunchMethod::launchApplication().description(), "launchApplication");
    EXPECT_EQ(WorkspaceWindowLaunchMethod::openNewWindow({}).description(), "openNewWindow");
    auto launch = WorkspacePlannedWindowAction::launch(AXWindowSnapshot{}, WorkspaceWindowLaunchMethod::openNewWindow({}));
    // Stops the test on null, because the pointer is dereferenced two lines below.
    ASSERT_NE(launch.asLaunch(), nullptr);
    EXPECT_EQ(launch.asExisting(), nullptr);
    EXPECT_EQ(launch.asLaunch()->method.command, WLOpenNewWindow::Command{});
}

// The visible area starts 24 points down. The expected frames do not include that offset, which
// shows that target frames are relative to the visible area's own corner.
WorkspaceDisplaySnapshot displayWithVisibleSize(CGFloat width, CGFloat height) {
    return WorkspaceDisplaySnapshot{"D", std::nullopt, CGRectMake(0, 0, width, height + 24),
                                    CGRectMake(0, 24, width, height), 2.0};
}

AXWindowSnapshot savedWindow(CGRect frame, CGRect normalized) {
    AXWindowSnapshot snapshot;
    snapshot.frame = frame;
    snapshot.normalizedFrame = normalized;
    return snapshot;
}

TEST(WorkspaceRestorePlanner, TargetFrameKeepsOrScalesTheSavedFrameAndFitsIt) {
    // The recorded and target displays decide which of the two saved rectangles is used: frame if
    // the visible sizes agree within a point, otherwise normalized multiplied by the target's
    // visible size.
    struct Case {
        const char* name;
        CGRect frame;
        CGRect normalized;
        std::optional<WorkspaceDisplaySnapshot> recorded;
        WorkspaceDisplaySnapshot target;
        CGRect expected;
    };
    // On 1440 by 900 these fractions give (144, 90, 288, 180), far from the saved frames, so a
    // result shows which path was taken. At width 1441.5 the edges are 144.15 and 432.45; rounding
    // outwards to 144 and 433 gives the width 289.
    const auto normalized = CGRectMake(0.1, 0.1, 0.2, 0.2);
    const std::vector<Case> cases{
        {"within 1 point: the saved frame, made integral", CGRectMake(10.4, 20.6, 100.2, 50), normalized,
         displayWithVisibleSize(1440, 900), displayWithVisibleSize(1441, 899), CGRectMake(10, 20, 101, 51)},
        {"1.5 points off: scaled", CGRectMake(10, 20, 300, 200), normalized, displayWithVisibleSize(1440, 900),
         displayWithVisibleSize(1441.5, 900), CGRectMake(144, 90, 289, 180)},
        {"no recorded display: scaled even at the same size", CGRectMake(10, 20, 300, 200), normalized, std::nullopt,
         displayWithVisibleSize(1440, 900), CGRectMake(144, 90, 288, 180)},
        {"a half and a quarter", CGRectMake(10, 20, 300, 200), CGRectMake(0.5, 0.25, 0.5, 0.5), std::nullopt,
         displayWithVisibleSize(1000, 800), CGRectMake(500, 200, 500, 400)},
        {"past the right edge: pulled in", CGRectMake(1300, 10, 300, 200), normalized,
         displayWithVisibleSize(1440, 876), displayWithVisibleSize(1440, 876), CGRectMake(1140, 10, 300, 200)},
        {"a negative width: standardised", CGRectMake(300, 10, -100, 50), normalized,
         displayWithVisibleSize(1440, 876), displayWithVisibleSize(1440, 876), CGRectMake(200, 10, 100, 50)},
        {"larger than the display: its size", CGRectMake(-20, -20, 3000, 2000), normalized,
         displayWithVisibleSize(1440, 876), displayWithVisibleSize(1440, 876), CGRectMake(0, 0, 1440, 876)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Planner::targetFrame(savedWindow(test.frame, test.normalized), test.recorded, test.target),
                  test.expected);
    }
}

// The size is settled before the position: it is cut to the bounds and raised to at least 1 point,
// then the origin is shifted until the frame fits. For (10, 10, 2000, 0.3) in 1000 by 800, the
// width becomes 1000, which forces x to 0, and the height becomes 1.
TEST(WorkspaceRestorePlanner, ClampFrameFitsFramesIntoBounds) {
    struct Case {
        CGRect frame;
        CGRect bounds;
        CGRect expected;
    };
    const CGRect bounds = CGRectMake(0, 0, 1000, 800);
    const std::vector<Case> cases{
        {CGRectMake(-50, 10, 300, 200), bounds, CGRectMake(0, 10, 300, 200)},
        {CGRectMake(900, 10, 300, 200), bounds, CGRectMake(700, 10, 300, 200)},
        {CGRectMake(10, 10, 2000, 0.3), bounds, CGRectMake(0, 10, 1000, 1)},
        {CGRectMake(300, 10, -100, 50), bounds, CGRectMake(200, 10, 100, 50)},
        {CGRectMake(0, 0, 50, 50), CGRectMake(100, 100, 500, 500), CGRectMake(100, 100, 50, 50)},
        {CGRectMake(10, 700, 0, 0), bounds, CGRectMake(10, 700, 1, 1)},
        // Bounds without a positive width and height leave the frame exactly as it is, sign and all.
        {CGRectMake(300, 10, -100, 50), CGRectMake(0, 0, 0, 800), CGRectMake(300, 10, -100, 50)},
        {CGRectMake(300, 10, 100, 50), CGRectMake(0, 0, -1000, 800), CGRectMake(300, 10, 100, 50)},
        {CGRectMake(300, 10, 100, 50), CGRectMake(0, 0, 1000, 0), CGRectMake(300, 10, 100, 50)},
    };
    for (const auto& test : cases) {
        // Plan equality would take (300, 10, -100, 50) and (200, 10, 100, 50) as the same, so it
        // could not tell an untouched frame from a standardised one.
        CGRect clamped = Planner::clampFrame(test.frame, test.bounds);
        // Member-wise: the sign convention counts here.
        EXPECT_TRUE(clamped.origin.x == test.expected.origin.x && clamped.origin.y == test.expected.origin.y &&
                    clamped.size.width == test.expected.size.width &&
                    clamped.size.height == test.expected.size.height)
            << clamped.origin.x << " " << clamped.origin.y << " " << clamped.size.width << " " << clamped.size.height;
    }
}

AXWindowSnapshot savedOf(const std::string& bundle, bool minimized = false, bool fullScreen = false,
                         bool hidden = false) {
    auto snapshot = WorkspaceTesting::window(bundle, fullScreen);
    snapshot.isMinimized = minimized;
    snapshot.appHidden = hidden;
    snapshot.display = WorkspaceTesting::display("D1");
    return snapshot;
}

// Built on savedOf, so with the defaults the window counts: it is on desktop S1, has a display and
// a non-empty frame. A case overrides one of these to rule the window out.
AXLiveWindowSnapshot liveOf(const std::string& bundle, std::optional<std::string> space = "S1",
                            CGRect frame = CGRectMake(10, 20, 300, 200)) {
    AXLiveWindowSnapshot live;
    live.snapshot = savedOf(bundle);
    live.snapshot.frame = frame;
    live.spaceUUID = std::move(space);
    return live;
}

TEST(WorkspaceRestorePlanner, WindowCountsMatchComparesOrdinaryVisibleWindowsPerApplication) {
    struct Case {
        const char* name;
        std::vector<AXWindowSnapshot> saved;
        std::vector<AXLiveWindowSnapshot> live;
        bool matches;
    };
    auto minimizedLive = liveOf("a");
    minimizedLive.snapshot.isMinimized = true;
    auto noDisplayLive = liveOf("a");
    noDisplayLive.snapshot.display.displayIdentifier = "";
    // Totals are not enough. With a, a, b saved and a, b, b live there are three windows on each
    // side, yet a is 2 against 1, so the answer is false. Order plays no part.
    const std::vector<Case> cases{
        {"nothing on either side", {}, {}, true},
        {"one each", {savedOf("a")}, {liveOf("a")}, true},
        {"saved minimised, full-screen and hidden windows do not count",
         {savedOf("a"), savedOf("a", true), savedOf("a", false, true), savedOf("b", false, false, true)},
         {liveOf("a")},
         true},
        {"live windows elsewhere, without a desktop or not ordinary do not count",
         {savedOf("a")},
         {liveOf("a"), liveOf("a", "S2"), liveOf("a", std::nullopt), liveOf("a", "S1", CGRectZero), minimizedLive,
          noDisplayLive},
         true},
        {"two live against one saved", {savedOf("a")}, {liveOf("a"), liveOf("a")}, false},
        {"another application", {savedOf("a")}, {liveOf("b")}, false},
        {"a missing application", {savedOf("a"), savedOf("b")}, {liveOf("a")}, false},
        {"the same windows per application in another order",
         {savedOf("a"), savedOf("b"), savedOf("a")},
         {liveOf("b"), liveOf("a"), liveOf("a")},
         true},
        {"as many windows in all, but not per application",
         {savedOf("a"), savedOf("a"), savedOf("b")},
         {liveOf("a"), liveOf("b"), liveOf("b")},
         false},
        {"no bundle identifier on both sides counts together", {savedOf(""), savedOf("")}, {liveOf(""), liveOf("")},
         true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The desktop passed to the planner is the one liveOf uses by default, so a live window
        // given S2 or no desktop falls outside the count.
        auto binding = WorkspaceTesting::layout(WorkspaceTesting::display("D1"), test.saved);
        EXPECT_EQ(Planner::windowCountsMatch(binding, "S1", test.live), test.matches);
    }
}

} // namespace WorkspaceRestorePlanTests
