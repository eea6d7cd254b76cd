/*
 * Pins down what a capture of the live desktops lists: which desktops, which windows on them, in
 * what order and with what frames. The first test reads the simulated Mac's own windows. The
 * others script the preview read before they capture, so they decide exactly which windows are
 * reported, while the desktops still come from the simulated Mac. Results are looked up by an id
 * made of the display identifier and the desktop's UUID.
 */
#include "Workspace/tests/CreateFlow/CreateFlowTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace LiveSpaceCaptureTests {

using namespace CreateFlowTesting;

class LiveSpaceCapture : public CreateFlowMac {
protected:
    // Keeps the order of the capture, which the tests compare as well as the ids.
    static std::vector<std::string> ids(const std::vector<WorkspaceCUSpaceSnapshots>& entries) {
        std::vector<std::string> listed;
        for (const auto& entry : entries) {
            listed.push_back(entry.id());
        }
        return listed;
    }
    // Returns a reference into `entries`, so the caller must keep the captured vector in a
    // variable while using it. A missing id throws instead of giving an empty entry, which also
    // lets a test assert that a desktop is absent.
    static const WorkspaceCUSpaceSnapshots& entry(const std::vector<WorkspaceCUSpaceSnapshots>& entries,
                                                  const std::string& id) {
        for (const auto& candidate : entries) {
            if (candidate.id() == id) {
                return candidate;
            }
        }
        throw std::runtime_error("no entry " + id);
    }
};

TEST_F(LiveSpaceCapture, ListsEveryRegularDesktopWithItsRecordableWindowsInPlaceOrder) {
    auto captured = capture(makeModel());
    EXPECT_EQ(ids(captured), (std::vector<std::string>{"DISPLAY-A-A1", "DISPLAY-A-A2", "DISPLAY-A-A3", "DISPLAY-A-A4",
                                                       "DISPLAY-A-A5", "DISPLAY-A-A6", "DISPLAY-B-B1", "DISPLAY-B-B2"}))
        << "empty full-screen desktops are left out";
    const auto& a2 = entry(captured, "DISPLAY-A-A2");
    // Positions count from zero: A1 is 0, A2 is 1 and A5 is 4.
    EXPECT_EQ(a2.space.index, 1);
    EXPECT_FALSE(a2.space.isFullScreen);
    EXPECT_EQ(a2.space.display, a2.display);
    // The minimised window and the windows of this program and of the companion are never listed.
    ASSERT_EQ(a2.windows.size(), 2u);
    EXPECT_EQ(a2.windows[0].bundleIdentifier(), "com.example.editor");
    EXPECT_EQ(a2.windows[1].bundleIdentifier(), "com.example.viewer");
    // The map leads from a recorded window's UUID to the live window's number, the only link back
    // from a snapshot to the window on screen.
    EXPECT_EQ(a2.liveWindowIDBySnapshotUUID.at(a2.windows[0].uuid), windowNumber("Editor A2"));
    EXPECT_EQ(a2.liveWindowIDBySnapshotUUID.at(a2.windows[1].uuid), windowNumber("Viewer A2"));
    for (const auto& window : a2.windows) {
        EXPECT_EQ(window.display, a2.display);
        EXPECT_FALSE(window.isFloating) << "no companion answers";
    }
    EXPECT_EQ(entry(captured, "DISPLAY-A-A5").space.index, 4) << "counted among regular desktops only";
    // A regular desktop without windows keeps its entry, unlike an empty full-screen one.
    EXPECT_TRUE(entry(captured, "DISPLAY-A-A1").windows.empty());
    EXPECT_TRUE(entry(captured, "DISPLAY-A-A1").liveWindowIDBySnapshotUUID.empty());
}

TEST_F(LiveSpaceCapture, KeepsOnlyWindowsThatCanBeRecorded) {
    // One case blanks the bundle identifier and leaves this URL as the only sign of whose window
    // it is, so the URL has to exist for that case to mean anything.
    auto deskloomURL = machine->applicationURL("com.quorvane.Deskloom");
    ASSERT_TRUE(deskloomURL);
    struct Case {
        const char* name;
        std::function<void(AXLiveWindowSnapshot&)> change;
        bool listed;
    };
    // (A recorded frame cannot hold an infinite size: the record type refuses it.)
    const std::vector<Case> cases = {
        {"an ordinary window", [](AXLiveWindowSnapshot&) {}, true},
        {"minimised", [](AXLiveWindowSnapshot& live) { live.snapshot.isMinimized = true; }, false},
        {"of a hidden application", [](AXLiveWindowSnapshot& live) { live.snapshot.appHidden = true; }, false},
        {"zero width", [](AXLiveWindowSnapshot& live) { live.snapshot.frame = CGRectMake(10, 10, 0, 50); }, false},
        {"zero height", [](AXLiveWindowSnapshot& live) { live.snapshot.frame = CGRectMake(10, 10, 50, 0); }, false},
        {"full screen on a regular desktop", [](AXLiveWindowSnapshot& live) { live.snapshot.isFullScreen = true; },
         false},
        {"without a desktop", [](AXLiveWindowSnapshot& live) { live.spaceUUID.reset(); }, false},
        {"this program, known only by its bundle",
         [&](AXLiveWindowSnapshot& live) {
             live.snapshot.appInfo.bundleIdentifier = "";
             live.snapshot.appInfo.bundleURL = deskloomURL;
         },
         false},
        {"the companion", [](AXLiveWindowSnapshot& live) { live.snapshot.appInfo.bundleIdentifier = "com.quorvane.Vantrel"; },
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Built anew for each case, so one case's change can't leak into the next. Without a
        // change the window is listed, so a count of 0 is due to that one change.
        auto live = liveWindow(7, "A1", "DISPLAY-A", "com.example.editor", CGRectMake(10, 10, 300, 200));
        testCase.change(live);
        scriptPreview({live});
        auto captured = capture(makeModel());
        // The lookup throws if A1 is gone, so this also checks that dropping its only window
        // leaves the desktop listed.
        EXPECT_EQ(entry(captured, "DISPLAY-A-A1").windows.size(), testCase.listed ? 1u : 0u);
    }
}

TEST_F(LiveSpaceCapture, PreparesFramesAndOrdersWindowsByPlaceThenNumber) {
    provider->floatingWindows = {9};
    // Reported as 9, 5, 3, so the expected order 3, 5, 9 can't come from the read itself. Before
    // rounding, 9 starts at x 10.5 and 5 at 10.7, which would put 9 first; sorting has to use the
    // whole-number frames.
    scriptPreview({liveWindow(9, "A1", "DISPLAY-A", "com.example.one", CGRectMake(10.5, 20.2, 100.4, 50.6)),
                   liveWindow(5, "A1", "DISPLAY-A", "com.example.two", CGRectMake(10.7, 20.9, 80, 40)),
                   liveWindow(3, "A1", "DISPLAY-A", "com.example.three", CGRectMake(4, 300, 80, 40)),
                   // Reported on the other display: not this desktop's.
                   liveWindow(4, "A1", "DISPLAY-B", "com.example.four", CGRectMake(4, 300, 80, 40))});
    auto captured = capture(makeModel());
    const auto& a1 = entry(captured, "DISPLAY-A-A1");
    ASSERT_EQ(a1.windows.size(), 3u);
    std::vector<CGWindowID> order;
    for (const auto& window : a1.windows) {
        order.push_back(a1.liveWindowIDBySnapshotUUID.at(window.uuid));
    }
    // 9 and 5 both start at (10, 20) once made whole: the window number decides.
    EXPECT_EQ(order, (std::vector<CGWindowID>{3, 5, 9})) << "x, then y, then the window number";
    // This is window 9, the first one scripted, which sorting has moved to the end.
    const auto& first = a1.windows[2];
    // The origin goes down from (10.5, 20.2) to (10, 20). The size of 101 by 51 reaches 111 and
    // 71, so the old far edges at 110.9 and 70.8 are still covered.
    EXPECT_EQ(static_cast<const CGRect&>(first.frame), CGRectMake(10, 20, 101, 51));
    const CGRect visible = a1.display.visibleFrame;
    const CGRect normalized = first.normalizedFrame;
    // The fractions come from the rounded frame, 10 and 51 rather than 10.5 and 50.6, divided by
    // the size of the display's visible frame.
    EXPECT_DOUBLE_EQ(normalized.origin.x, 10 / visible.size.width);
    EXPECT_DOUBLE_EQ(normalized.size.height, 51 / visible.size.height);
    EXPECT_TRUE(first.isFloating) << "the companion's floating state on a regular desktop";
    EXPECT_FALSE(a1.windows[1].isFloating);
}

TEST_F(LiveSpaceCapture, FullScreenDesktopsAreListedOnlyWithAWindowAndEmptyOnesStillCount) {
    Simulator::SpaceSpec second;
    second.type = 4;
    second.uuid = "A-FULL-2";
    machine->addSpace(1, second);
    // The fixture cleared the cache before this desktop existed. Clearing it again keeps a list
    // read in between from hiding the new one.
    WindowTools::invalidateDisplaySpacesCache();
    auto fullScreen = liveWindow(11, "A-FULL-2", "DISPLAY-A", "com.example.player", CGRectMake(0, 0, 1440, 900));
    fullScreen.snapshot.isFullScreen = true;
    // The companion does report window 11 as floating, so the false expected below must come from
    // the desktop being full screen.
    provider->floatingWindows = {11};
    scriptPreview({fullScreen});
    auto captured = capture(makeModel());
    const auto& listed = entry(captured, "DISPLAY-A-A-FULL-2");
    EXPECT_TRUE(listed.space.isFullScreen);
    // Full-screen desktops are numbered apart from regular ones: A-FULL takes 0 although it is not
    // listed, so A-FULL-2 gets 1.
    EXPECT_EQ(listed.space.index, 1) << "the empty full-screen desktop before it keeps its position";
    ASSERT_EQ(listed.windows.size(), 1u);
    EXPECT_FALSE(listed.windows[0].isFloating) << "never floating on a full-screen desktop";
    // Entries 0 to 5 are A1 to A6, so 6 is the first place after them and still ahead of display
    // B.
    EXPECT_EQ(ids(captured)[6], "DISPLAY-A-A-FULL-2") << "after the display's regular desktops";
    EXPECT_THROW(entry(captured, "DISPLAY-A-A-FULL"), std::runtime_error);
}

TEST_F(LiveSpaceCapture, AFailedWindowReadListsEveryRegularDesktopEmpty) {
    // The runtime answers an empty list when its read fails.
    scriptPreview({});
    auto captured = capture(makeModel());
    // Six regular desktops on display A and two on B. With no windows reported, every full-screen
    // desktop drops out.
    EXPECT_EQ(captured.size(), 8u);
    for (const auto& listed : captured) {
        EXPECT_FALSE(listed.space.isFullScreen);
        EXPECT_TRUE(listed.windows.empty());
    }
}

} // namespace LiveSpaceCaptureTests
