/*
 * Builds window identities and live window snapshots and checks what makes them equal, resolved or
 * visible. One helper makes a snapshot of a regular window that is placed on a display and a
 * Space. The snapshot tests copy it and change one field at a time, so a different answer can come
 * from that field alone. The identity tests compare keys directly or take the launch date from a
 * process started on a simulated Mac.
 */
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace LiveWindowRecordsTests {

using namespace WorkspaceTesting;

namespace {

AXLiveWindowSnapshot placedWindow() {
    auto recorded = window("com.example.a");
    // The same pid stands in the window-list record below. The tests count on window 7, pid 42 and
    // launch date 500 as the three parts of the identity.
    recorded.appInfo.pid = 42;
    recorded.display = display("DISPLAY-A");
    WindowTools::CGWindowInfo info{7, "Owner", 42, "Title", 0, CGRectMake(0, 25, 300, 200), true, std::nullopt, std::nullopt};
    return AXLiveWindowSnapshot::fromWindowInfo(info, recorded, "SPACE-1", 3, Foundation::Date{500});
}

} // namespace

TEST(WindowIdentity, AllThreePartsMakeTheKey) {
    WindowIdentity a{7, 42, Foundation::Date{500}};
    WindowIdentity relaunched{7, 42, Foundation::Date{501}};
    EXPECT_NE(a, relaunched);
    // The third entry equals the first, so three insertions leave 2 keys. That needs hash and
    // equality to agree on the launch date too.
    std::unordered_set<WindowIdentity> keys{a, relaunched, WindowIdentity{7, 42, Foundation::Date{500}}};
    EXPECT_EQ(keys.size(), 2u);
}

using WindowIdentityOnAMac = WindowToolsTesting::SimulatedMac;

TEST_F(WindowIdentityOnAMac, CurrentIdentityUsesTheProcessLaunch) {
    auto pid = startProcess("tool");
    auto identity = WindowIdentity::current(9, pid);
    EXPECT_EQ(identity.processLaunchDate, WindowTools::processStartDate(pid));
    EXPECT_EQ(identity.windowID, 9u);
    // No such process: dated now, which no identity check accepts.
    auto missing = WindowIdentity::current(9, 999999);
    // The interval is slightly negative for a date made a moment ago; the 60 seconds leave room
    // for a slow run.
    EXPECT_NEAR(missing.processLaunchDate.timeIntervalSinceNow(), 0, 60);
}

TEST(AXLiveWindowSnapshot, PlacementIsJudgedOnTheRecordedForm) {
    auto live = placedWindow();
    EXPECT_EQ(live.windowID, 7u);
    EXPECT_EQ(live.title, "Title");
    EXPECT_EQ(live.identity(), (WindowIdentity{7, 42, Foundation::Date{500}}));
    EXPECT_TRUE(live.hasResolvedPlacement());
    EXPECT_TRUE(live.isResolvedRegularWindow());
    EXPECT_TRUE(live.isVisibleResolvedRegularWindow());
    EXPECT_FALSE(live.isResolvedFullScreenWindow());

    auto noSpaceKey = live;
    // An absent Space key unresolves the window, while an empty string below still counts as a
    // key.
    noSpaceKey.spaceUUID.reset();
    EXPECT_FALSE(noSpaceKey.isResolvedRegularWindow());
    auto emptySpaceKey = live;
    emptySpaceKey.spaceUUID = "";
    EXPECT_TRUE(emptySpaceKey.isResolvedRegularWindow());

    // The window-list frame plays no part.
    auto badRecordedFrame = live;
    // The width of 0 is in the recorded form alone; the snapshot's own frame stays 300 by 200 and
    // cannot rescue the placement.
    badRecordedFrame.snapshot.frame = CGRectMake(0, 0, 0, 10);
    EXPECT_FALSE(badRecordedFrame.hasResolvedPlacement() || badRecordedFrame.isResolvedRegularWindow() ||
                 badRecordedFrame.isResolvedFullScreenWindow());

    auto fullScreen = live;
    fullScreen.snapshot.isFullScreen = true;
    EXPECT_TRUE(fullScreen.hasResolvedPlacement());
    EXPECT_TRUE(fullScreen.isResolvedFullScreenWindow());
    EXPECT_TRUE(fullScreen.isVisibleResolvedFullScreenWindow());
    EXPECT_FALSE(fullScreen.isResolvedRegularWindow());

    auto minimised = live;
    // Minimising takes away visibility, not the resolved placement.
    minimised.snapshot.isMinimized = true;
    EXPECT_TRUE(minimised.isResolvedRegularWindow());
    EXPECT_FALSE(minimised.isVisibleResolvedRegularWindow());

    // Without a launch date the identity is dated now.
    auto undated = live;
    undated.processLaunchDate.reset();
    EXPECT_NEAR(undated.identity().processLaunchDate.timeIntervalSinceNow(), 0, 60);
}

TEST(AXLiveWindowSnapshot, EqualityAndHash) {
    auto live = placedWindow();
    auto flipped = live;
    // Negative sizes describe the same rectangle: 300 - 300 = 0 and 225 - 200 = 25, so it is again
    // 300 by 200 at (0, 25). Equal snapshots must also hash alike, or a hashed container would
    // hold both.
    flipped.frame = CGRectMake(300, 225, -300, -200);
    EXPECT_EQ(live, flipped);
    EXPECT_EQ(std::hash<AXLiveWindowSnapshot>{}(live), std::hash<AXLiveWindowSnapshot>{}(flipped));
    auto retitled = live;
    retitled.title = "Other";
    EXPECT_NE(live, retitled);
    auto otherSpace = live;
    otherSpace.spaceID.reset();
    EXPECT_NE(live, otherSpace);
}

} // namespace LiveWindowRecordsTests
