/*
 * Checks how window snapshots are accepted, filled in, ordered and remembered, first with
 * hand-built inputs and then through whole captures on a simulated Mac. The first half copies one
 * window record and one set of inputs that pass, alters a detail and calls the static
 * makeLiveSnapshot, so no collector instance takes part. The second half runs coroutines inside
 * TestRuntime::run, where a collector carries identifiers, elements and known owners from one call
 * to the next. Several of those tests capture once before the step they examine, because their
 * later expectations depend on what that capture left behind. Window-server call counts taken
 * before and after an operation show whether, and how often, it read.
 */
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "Workspace/Capture/WindowSnapshotAXCollector.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace WindowSnapshotAXCollectorTests {

using LiveCaptureTesting::ContinuousClock;
using LiveCaptureTesting::failureOf;
using LiveCaptureTesting::isTimeout;
using LiveCaptureTesting::LiveMac;
using LiveCaptureTesting::milliseconds;
using LiveCaptureTesting::restoreErrorCase;
using LiveCaptureTesting::seconds;
using LiveCaptureTesting::Task;
using LiveCaptureTesting::TestRuntime;
using Workspace::AXLiveWindowSnapshot;
using Workspace::AXWindowSnapshotAttributes;
using Workspace::WindowServerWindowState;
using Workspace::WorkspaceRestoreError;
using Collector = Workspace::WindowSnapshotAXCollector;
using WindowState = WindowTools::SkyLightUtils::SkyLightWindowState;
using Infos = std::vector<WindowTools::CGWindowInfo>;

namespace {

// Keys each per-window map in the hand-built inputs. The record and the map entries must agree on
// this number, or the window is judged as one with no attributes and no window-server entry.
constexpr CGWindowID windowNumber = 500;

// The live Mac, with hand-built acceptance inputs for one window over its one display (1440 × 900, visible
// 1440 × 816 below a 24-point menu bar).
class WindowSnapshotAXCollector : public LiveMac {
public:
    // Builds a baseline that makeLiveSnapshot accepts, so that a test can copy it and change a
    // single fact. The pid has to be found first, since the launch date, the record and two of the
    // maps are built from it.
    WindowSnapshotAXCollector() {
        pid = pidOf("com.example.editor");
        // The dereference relies on the editor already running in the fixture, as a process
        // without a start date would leave nothing to read.
        launchDate = *WindowTools::processStartDate(pid);
        spaceA1 = spaceNamed("SPACE-A1");
        // The top edge at 124 is in whole-display coordinates. With the 24-point menu bar taken
        // off it becomes 100, the value the recorded frame is later expected to hold.
        info = WindowTools::CGWindowInfo{
            windowNumber, "Editor",     pid,         "Tool", 0, CGRectMake(100, 124, 600, 400),
            true,         std::nullopt, std::nullopt};
        inputs.ownPID = machine->hostPID();
        inputs.runningApplications[pid] = NSRunningApplication::runningApplicationWithProcessIdentifier(pid);
        inputs.windowServerState[windowNumber] = WindowServerWindowState{spaceA1, true};
        // Flattens the displays into one list of display and desktop pairs. Its order matters to
        // the tests below: the first entry is expected to be SPACE-A1, and a later entry with the
        // same desktop number wins.
        for (const auto& display : WindowTools::managedDisplaySpaces()) {
            for (const auto& space : display.spaces) {
                inputs.displaySpaces.emplace_back(display.displayIdentifier, space);
            }
        }
        inputs.screens = NSScreen::screens();
        inputs.launchDates[pid] = launchDate;
        AXWindowSnapshotAttributes attributes;
        // These values describe an ordinary window that passes on Accessibility's word alone, so
        // the window-server state maps can stay empty until judgedByWindowServer fills them.
        attributes.hasValidElement = true;
        attributes.role = "AXWindow";
        attributes.subrole = "AXStandardWindow";
        attributes.minimized = false;
        attributes.fullScreen = false;
        attributes.modal = false;
        inputs.attributes[windowNumber] = attributes;
    }

    // Returns a reference into the map, so a case edits the inputs in place. The index operator
    // would insert a default entry if the window had none, which is why the case without
    // attributes clears the map directly.
    static AXWindowSnapshotAttributes& attributes(Collector::AcceptanceInputs& inputs) {
        return inputs.attributes[windowNumber];
    }
    // Accessibility cannot tell; the window server's state stands in.
    static void judgedByWindowServer(Collector::AcceptanceInputs& inputs, WindowState state) {
        // Three things have to change together: the attributes become invalid, the number enters
        // the set of windows whose state may stand in, and the state itself is stored. The
        // acceptance table shows that a stored state without the set entry is refused.
        inputs.attributes[windowNumber] = AXWindowSnapshotAttributes::invalidWindowAttributes();
        // The state arrives by value, so the cases can list just the leading fields and have the
        // window number filled in here.
        state.windowID = windowNumber;
        inputs.windowStateWindowIDs.insert(windowNumber);
        inputs.windowStates[windowNumber] = state;
    }

    // Returns the first snapshot with this title, or null if there is none. The pointer leads into
    // the caller's vector, so it is valid only while that vector lives and is not resized.
    static const AXLiveWindowSnapshot* titled(const std::vector<AXLiveWindowSnapshot>& snapshots,
                                              const std::string& title) {
        auto found =
            std::find_if(snapshots.begin(), snapshots.end(),
                         [&](const AXLiveWindowSnapshot& snapshot) { return snapshot.title == title; });
        return found == snapshots.end() ? nullptr : &*found;
    }
    // Keeps the order of the snapshots, which lets one comparison check both the content and the
    // front-to-back order. A missing title becomes an empty string, so an unexpected untitled
    // window still shows up as an extra element.
    static std::vector<std::string> titles(const std::vector<AXLiveWindowSnapshot>& snapshots) {
        std::vector<std::string> result;
        for (const auto& snapshot : snapshots) {
            result.push_back(snapshot.title.value_or(""));
        }
        return result;
    }

    std::int32_t pid = 0;
    // Kept beside the copy in inputs.launchDates so that tests can compare against it, or shift it
    // by a second to stand for another launch of the same pid.
    Foundation::Date launchDate;
    Simulator::SpaceID spaceA1 = 0;
    WindowTools::CGWindowInfo info;
    Collector::AcceptanceInputs inputs;
};

// One row of the acceptance table. The change receives copies of the record and the inputs and
// edits them before the window is judged; the fixture comes first so that the parameter type can
// be named Self in the lambdas.
struct AcceptanceCase {
    const char* name;
    std::function<void(WindowSnapshotAXCollector&, WindowTools::CGWindowInfo&, Collector::AcceptanceInputs&)>
        change;
    bool accepted;
};

} // namespace

// Each rejection step, and what passes in its place.
TEST_F(WindowSnapshotAXCollector, AcceptsOnlyPlacedWindowsOfOtherApplications) {
    using Self = WindowSnapshotAXCollector;
    using Info = WindowTools::CGWindowInfo;
    using Inputs = Collector::AcceptanceInputs;
    // The first row changes nothing and must pass, which shows that the baseline is valid. The
    // other rows move away from it by one condition, or by a pair where one fact is meant to
    // excuse the other, so a wrong result points to a single rule.
    std::vector<AcceptanceCase> cases{
        {"a standard window", [](Self&, Info&, Inputs&) {}, true},
        {"window number 0", [](Self&, Info& info, Inputs&) { info.windowNumber = 0; }, false},
        {"owner 0", [](Self&, Info& info, Inputs&) { info.ownerPID = 0; }, false},
        {"owner negative", [](Self&, Info& info, Inputs&) { info.ownerPID = -4; }, false},
        {"this program's window", [](Self&, Info& info, Inputs& inputs) { info.ownerPID = inputs.ownPID; },
         false},
        {"a launched window of another owner",
         [](Self&, Info&, Inputs& inputs) { inputs.identityMismatchWindowIDs.insert(windowNumber); }, false},
        {"a button", [](Self&, Info&, Inputs& inputs) { Self::attributes(inputs).role = "AXButton"; }, false},
        {"no role", [](Self&, Info&, Inputs& inputs) { Self::attributes(inputs).role.reset(); }, false},
        {"a layout area",
         [](Self&, Info&, Inputs& inputs) { Self::attributes(inputs).role = "AXLayoutArea"; }, true},
        {"no subrole", [](Self&, Info&, Inputs& inputs) { Self::attributes(inputs).subrole.reset(); }, false},
        {"a dialog", [](Self&, Info&, Inputs& inputs) { Self::attributes(inputs).subrole = "AXDialog"; },
         false},
        {"a minimised dialog",
         [](Self&, Info&, Inputs& inputs) {
             // The same subrole is refused in the row above. Adding the minimised flag is the only
             // difference, so it is what lets the dialog through.
             Self::attributes(inputs).subrole = "AXDialog";
             Self::attributes(inputs).minimized = true;
         },
         true},
        {"a modal window", [](Self&, Info&, Inputs& inputs) { Self::attributes(inputs).modal = true; },
         false},
        {"no attributes", [](Self&, Info&, Inputs& inputs) { inputs.attributes.clear(); }, false},
        {"a user window by its window-server state",
         [](Self&, Info&, Inputs& inputs) {
             // Accessibility gives nothing usable here, so acceptance rests on these state values.
             // The next two rows start from the same five values and break one condition each.
             Self::judgedByWindowServer(inputs, WindowState{0, 0, 0, 2, 1});
         },
         true},
        {"a window-server state that may not stand in",
         [](Self&, Info&, Inputs& inputs) {
             Self::judgedByWindowServer(inputs, WindowState{0, 0, 0, 2, 1});
             // Runs after the helper, which had just added the number. The state stays in the map,
             // so the refusal comes from the missing set entry and not from missing data.
             inputs.windowStateWindowIDs.clear();
         },
         false},
        {"a window-server state of a child window",
         [](Self&, Info&, Inputs& inputs) {
             // Differs from the accepted state above only in the second value, 7 in place of 0,
             // and that alone turns the result to a refusal.
             Self::judgedByWindowServer(inputs, WindowState{0, 7, 0, 2, 1});
         },
         false},
        {"52 x 52", [](Self&, Info& info, Inputs&) { info.bounds.size = CGSizeMake(52, 52); }, true},
        {"51.9 wide", [](Self&, Info& info, Inputs&) { info.bounds.size.width = 51.9; }, false},
        {"51.9 high", [](Self&, Info& info, Inputs&) { info.bounds.size.height = 51.9; }, false},
        {"layer 1", [](Self&, Info& info, Inputs&) { info.layer = 1; }, false},
        {"layer 2", [](Self&, Info& info, Inputs&) { info.layer = 2; }, false},
        {"layer 25", [](Self&, Info& info, Inputs&) { info.layer = 25; }, false},
        {"layer 3", [](Self&, Info& info, Inputs&) { info.layer = 3; }, true},
        {"layer 8", [](Self&, Info& info, Inputs&) { info.layer = 8; }, true},
        {"not ordered in",
         [](Self&, Info&, Inputs& inputs) { inputs.windowServerState[windowNumber].isOrderedIn = false; },
         false},
        {"ordered-in state unknown",
         [](Self&, Info&, Inputs& inputs) { inputs.windowServerState[windowNumber].isOrderedIn.reset(); },
         false},
        {"no window-server entry", [](Self&, Info&, Inputs& inputs) { inputs.windowServerState.clear(); },
         false},
        {"minimised and not ordered in",
         [](Self&, Info&, Inputs& inputs) {
             // A window that is not ordered in is refused a few rows up. The minimised flag lifts
             // that requirement, so both changes are needed to show the exception.
             Self::attributes(inputs).minimized = true;
             inputs.windowServerState[windowNumber].isOrderedIn = false;
         },
         true},
        {"minimised by its window-server state, not ordered in",
         [](Self&, Info&, Inputs& inputs) {
             // Sets bit 57 and bit 0 of the last value and leaves the fourth at 0. The ull suffix
             // is needed because shifting a plain 32-bit int by 57 places is undefined.
             Self::judgedByWindowServer(inputs, WindowState{0, 0, 0, 0, 1ull | (1ull << 57)});
             inputs.windowServerState[windowNumber].isOrderedIn = false;
         },
         true},
    };
    // Each row works on fresh copies of the fixture's record and inputs, so a change such as
    // clearing a map cannot reach the next row.
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto caseInfo = info;
        auto caseInputs = inputs;
        test.change(*this, caseInfo, caseInputs);
        // Only the presence of a snapshot is compared; the content of an accepted one is checked
        // in the tests that follow.
        EXPECT_EQ(Collector::makeLiveSnapshot(caseInfo, caseInputs).has_value(), test.accepted);
    }
}

TEST_F(WindowSnapshotAXCollector, FillsBothRecordsFromTheWindowListTheDesktopAndTheScreen) {
    auto live = Collector::makeLiveSnapshot(info, inputs);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->windowID, windowNumber);
    // The live record keeps the frame as the window list gave it, in whole-display coordinates,
    // while the recorded one below is moved. Mixing the two would shift a window by the height of
    // the menu bar.
    EXPECT_TRUE(CGRectEqualToRect(live->frame, info.bounds));
    EXPECT_EQ(live->title, "Tool");
    EXPECT_EQ(live->spaceUUID, "SPACE-A1");
    EXPECT_EQ(live->spaceID, spaceA1);
    EXPECT_EQ(live->processLaunchDate, launchDate);
    const auto& recorded = live->snapshot;
    // Measured from the top left of the visible area: x stays 100 because that area starts at 0,
    // and y is 124 - 24 = 100. The size does not change.
    EXPECT_TRUE(CGRectEqualToRect(recorded.frame, CGRectMake(100, 100, 600, 400)));
    EXPECT_EQ(recorded.display.displayIdentifier, "DISPLAY-A");
    EXPECT_EQ(recorded.appInfo.pid, pid);
    EXPECT_EQ(recorded.appInfo.bundleIdentifier, "com.example.editor");
    EXPECT_EQ(recorded.rootPid, WindowTools::rootProcessID(pid));
    EXPECT_FALSE(recorded.logicalFrame.has_value());
    EXPECT_TRUE(CGRectEqualToRect(recorded.normalizedFrame, CGRectZero));
    EXPECT_FALSE(recorded.isMinimized || recorded.isFullScreen || recorded.isFilledScreen ||
                 recorded.appHidden || recorded.isFloating);
    EXPECT_EQ(recorded.openArgs, Workspace::AppOpenNewWindowArgs{});

    // Without a running application: the owner's name, no bundle identifier.
    auto orphanInputs = inputs;
    // The owner still has a pid and a launch date, so the window is accepted. Only the details
    // that come from the running application fall back, the name to the record's owner name and
    // the bundle identifier to an empty string.
    orphanInputs.runningApplications.clear();
    auto orphan = Collector::makeLiveSnapshot(info, orphanInputs);
    ASSERT_TRUE(orphan.has_value());
    EXPECT_EQ(orphan->snapshot.appInfo,
              (WindowTools::ApplicationInfo{pid, "", "Editor", std::nullopt, std::nullopt}));
}

TEST_F(WindowSnapshotAXCollector, TwoMatchingDesktopsOrNoneLeaveTheWindowWithoutAScreen) {
    // The same desktop number listed for two displays: the last entry names it, no screen is chosen.
    auto twice = inputs;
    auto copy = twice.displaySpaces.front();
    // Guards the setup: the copy only produces a duplicate desktop number if the first listed
    // entry is the one the test window is on.
    ASSERT_EQ(copy.second.id64, spaceA1);
    copy.first = "DISPLAY-ELSEWHERE";
    copy.second.rawUUID = "SPACE-COPY";
    // Appending makes the copy the last match, which is why SPACE-COPY is expected as the
    // identifier and not SPACE-A1.
    twice.displaySpaces.push_back(copy);
    auto live = Collector::makeLiveSnapshot(info, twice);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->spaceUUID, "SPACE-COPY");
    // With no screen chosen there is no visible area to measure from, so the recorded frame keeps
    // y at 124 where the ordinary case gives 100.
    EXPECT_TRUE(CGRectEqualToRect(live->snapshot.frame, info.bounds));
    EXPECT_EQ(live->snapshot.display, Workspace::WorkspaceDisplaySnapshot::empty());
    EXPECT_FALSE(live->snapshot.isFilledScreen);

    auto unknown = inputs;
    // No display lists desktop 999. The number is still reported as the window server gave it, but
    // there is no entry to take an identifier from, so that stays empty.
    unknown.windowServerState[windowNumber].spaceID = 999;
    live = Collector::makeLiveSnapshot(info, unknown);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->spaceID, 999u);
    EXPECT_FALSE(live->spaceUUID.has_value());

    // The preview's membership gives the desktop when the window server gives none: its last entry.
    auto membership = inputs;
    // The window server's own answer has to be removed first, as the membership list is the
    // fallback. Of the two entries, 999 and SPACE-A1, the second is expected, so the order in the
    // list decides.
    membership.windowServerState[windowNumber].spaceID.reset();
    membership.spaceMembership =
        std::map<CGWindowID, std::vector<std::uint64_t>>{{windowNumber, {999, spaceA1}}};
    live = Collector::makeLiveSnapshot(info, membership);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->spaceID, spaceA1);
}

TEST_F(WindowSnapshotAXCollector, FullScreenAndFilledScreen) {
    // A window on a full-screen desktop is full screen whatever Accessibility says, and never fills the
    // screen.
    auto onFullScreenDesktop = inputs;
    for (auto& entry : onFullScreenDesktop.displaySpaces) {
        // Only the entry of the test window's desktop changes. The Accessibility attribute for
        // full screen stays false in the inputs, so a true result can only come from the desktop
        // type.
        if (entry.second.id64 == spaceA1) {
            entry.second.type = 4;
        }
    }
    auto large = info;
    // Covers the whole visible area, a size that would count as filled on an ordinary desktop.
    // That makes the false isFilledScreen below a result of the desktop type and not of the size.
    large.bounds = CGRectMake(0, 24, 1440, 816);
    auto live = Collector::makeLiveSnapshot(large, onFullScreenDesktop);
    ASSERT_TRUE(live.has_value());
    EXPECT_TRUE(live->snapshot.isFullScreen);
    EXPECT_FALSE(live->snapshot.isFilledScreen);

    struct Size {
        double width;
        double height;
        bool filled;
    };
    // A window may fall short of the visible area by less than 8 points. 1432.1 x 808.1 is 7.9
    // short each way and fills it, while 1432 x 808 is exactly 8 short and does not. A window
    // taller than the visible 816 still counts, as 1440 x 892.1 shows, but 1432 x 900 fails on its
    // width alone.
    for (auto size : {Size{1440 - 7.9, 816 - 7.9, true}, Size{1440 - 8, 816 - 8, false},
                      Size{1440, 900 - 7.9, true}, Size{1440 - 8, 900, false}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        auto sized = info;
        sized.bounds = CGRectMake(0, 24, size.width, size.height);
        auto filled = Collector::makeLiveSnapshot(sized, inputs);
        ASSERT_TRUE(filled.has_value());
        EXPECT_EQ(filled->snapshot.isFilledScreen, size.filled);
    }
}

TEST_F(WindowSnapshotAXCollector, AHiddenApplicationsWindowPassesWithoutBeingOrderedIn) {
    // The inputs were built in the constructor, before this call, yet the snapshot reports the
    // application as hidden. The hidden state is therefore looked up when the snapshot is made.
    machine->hideApplication(pid);
    auto hidden = inputs;
    // For a visible application this same change leads to a refusal in the acceptance table, so
    // the window passes here only because its owner is hidden.
    hidden.windowServerState[windowNumber].isOrderedIn = false;
    auto live = Collector::makeLiveSnapshot(info, hidden);
    ASSERT_TRUE(live.has_value());
    EXPECT_TRUE(live->snapshot.appHidden);
}

// The recorded identifier stays while the same launch of the same process owns the window number.
TEST_F(WindowSnapshotAXCollector, KeepsTheRecordedIdentifierOfTheSameOwner) {
    auto first = Collector::makeLiveSnapshot(info, inputs);
    ASSERT_TRUE(first.has_value());
    // Maps the window number to its owner and the identifier to keep. The owner is a pair of pid
    // and launch date, and both halves must match before the identifier is used again.
    Collector::LastSnapshots previous{
        {windowNumber, {{first->snapshot.appInfo.pid, first->processLaunchDate}, first->snapshot.uuid}}};
    auto again = inputs;
    // Stores a plain pointer, which the copies made below share. The map must therefore outlive
    // every makeLiveSnapshot call in this test.
    again.previousSnapshots = &previous;
    EXPECT_EQ(Collector::makeLiveSnapshot(info, again)->snapshot.uuid, first->snapshot.uuid);

    auto relaunched = again;
    // One second is enough to make it another launch. The pid and the window number stay the same,
    // so the new identifier is caused by the date alone.
    relaunched.launchDates[pid] = Foundation::Date{launchDate.timeIntervalSinceReferenceDate + 1};
    EXPECT_NE(Collector::makeLiveSnapshot(info, relaunched)->snapshot.uuid, first->snapshot.uuid);

    auto otherOwner = info;
    otherOwner.ownerPID = pidOf("com.example.viewer");
    // Gives the viewer the editor's launch date on purpose. Only the pid then differs from the
    // recorded owner, the counterpart of the case above.
    again.launchDates[otherOwner.ownerPID] = launchDate;
    EXPECT_NE(Collector::makeLiveSnapshot(otherOwner, again)->snapshot.uuid, first->snapshot.uuid);
}

// MARK: - Capture flows

// Windows on a desktop not shown now, which "AXWindows" leaves out, are found and placed.
TEST_F(WindowSnapshotAXCollector, CapturesEveryWindowFrontToBackWithItsDesktop) {
    TestRuntime::run([this]() -> Task<void> {
        auto collector = Collector::make();
        auto snapshots = co_await collector->captureSnapshots();
        EXPECT_EQ(titles(snapshots),
                  LiveCaptureTesting::listOf<std::string>("Front", "Other desktop", "Viewer"));
        auto other = titled(snapshots, "Other desktop");
        // Assertions that stop the test need the CO_ form here, because the usual ones expand to a
        // plain return, which a coroutine does not allow.
        CO_ASSERT_TRUE(other != nullptr);
        EXPECT_EQ(other->spaceUUID, "SPACE-A2");
        EXPECT_TRUE(other->isVisibleResolvedRegularWindow());
        EXPECT_TRUE(CGRectEqualToRect(other->snapshot.frame, CGRectMake(120, 96, 600, 400)));
        EXPECT_EQ(collector->knownIdentities().at(other->windowID).pid, pidOf("com.example.editor"));
        // Each returned window must also have an element cached under its number, including the
        // one on the desktop that is not shown.
        for (const auto& snapshot : snapshots) {
            EXPECT_EQ(collector->elements().count(snapshot.windowID), 1u);
        }
    });
}

// The window list's records come back in any order (here every order of the five, so swaps and rotations of every
// length); the capture still follows the window numbers' front-to-back order.
TEST_F(WindowSnapshotAXCollector, PutsTheRecordsInFrontToBackOrderHoweverTheListReturnsThem) {
    TestRuntime::run([this]() -> Task<void> {
        auto inOrder = co_await Collector::make()->captureSnapshots();
        CO_ASSERT_EQ(titles(inOrder), LiveCaptureTesting::listOf<std::string>("Front", "Other desktop", "Viewer"));
        auto windowIDs = co_await Collector::defaultWindowIDs();
        CO_ASSERT_TRUE(windowIDs.has_value());
        auto records = co_await Collector::defaultWindowInfos(std::set<CGWindowID>(windowIDs->begin(), windowIDs->end()));
        // Five records are read although three windows are captured, so the shuffling also moves
        // records that the collector drops. The count fixes the work below at 5! = 120 orders.
        CO_ASSERT_EQ(records.size(), 5u);
        std::vector<std::size_t> order(records.size());
        // The indexes must start in ascending order. std::next_permutation then visits each
        // arrangement once and returns false when it wraps round to the start, which ends the
        // loop.
        std::iota(order.begin(), order.end(), 0);
        std::size_t orders = 0;
        do {
            // Captures the order by value, so the source handed to a collector keeps its own
            // arrangement while the loop moves on to the next one.
            auto reordered = [order](std::set<CGWindowID> ids) -> Task<Infos> {
                auto read = co_await Collector::defaultWindowInfos(std::move(ids));
                Infos shuffled;
                for (std::size_t index : order) {
                    // Uses at() so that a read with fewer records than the first one throws
                    // instead of reading past the end.
                    shuffled.push_back(read.at(index));
                }
                co_return shuffled;
            };
            // A new collector for each order keeps cached elements and earlier identifiers from
            // influencing the result. The temporary lives to the end of the full expression, so it
            // survives the awaited capture.
            auto snapshots = co_await Collector::make(Collector::defaultWindowIDs, reordered)->captureSnapshots();
            EXPECT_EQ(titles(snapshots), titles(inOrder)) << "order " << orders;
            ++orders;
        } while (std::next_permutation(order.begin(), order.end()));
    });
}

// With the window server's own sources the first list comes from the read that gives the window numbers: one
// window-server call fewer than with a records source of its own, and the same capture.
TEST_F(WindowSnapshotAXCollector, TakesTheFirstListFromTheWindowNumbersRead) {
    TestRuntime::run([this]() -> Task<void> {
        // Returns the same records as the default source but is a separate function, so the
        // collector cannot assume that the window-number read already supplied them.
        auto ownSource = [](std::set<CGWindowID> ids) -> Task<Infos> {
            co_return co_await Collector::defaultWindowInfos(std::move(ids));
        };
        // Each warmed once, so both find their elements cached.
        auto listing = Collector::make();
        auto reading = Collector::make(Collector::defaultWindowIDs, ownSource);
        co_await listing->captureSnapshots();
        co_await reading->captureSnapshots();
        // The counter is shared by the whole simulated machine, so the two captures run one after
        // the other and each is measured as a difference.
        auto before = machine->windowServerPace().totalCallCount();
        auto once = co_await listing->captureSnapshots();
        auto onceCalls = machine->windowServerPace().totalCallCount() - before;
        before = machine->windowServerPace().totalCallCount();
        auto twice = co_await reading->captureSnapshots();
        auto twiceCalls = machine->windowServerPace().totalCallCount() - before;

        EXPECT_EQ(onceCalls + 1, twiceCalls);
        // The loop below indexes both vectors with one counter, so unequal sizes have to stop the
        // test here.
        CO_ASSERT_EQ(once.size(), twice.size());
        EXPECT_EQ(titles(once), LiveCaptureTesting::listOf<std::string>("Front", "Other desktop", "Viewer"));
        for (std::size_t index = 0; index < once.size(); ++index) {
            EXPECT_EQ(once[index].windowID, twice[index].windowID);
            EXPECT_EQ(once[index].spaceUUID, twice[index].spaceUUID);
            EXPECT_TRUE(CGRectEqualToRect(once[index].snapshot.frame, twice[index].snapshot.frame));
            EXPECT_EQ(once[index].snapshot.isMinimized, twice[index].snapshot.isMinimized);
        }
    });
}

TEST_F(WindowSnapshotAXCollector, KeepsRecordedIdentifiersAcrossCapturesWhileTheOwnerStays) {
    TestRuntime::run([this]() -> Task<void> {
        auto collector = Collector::make();
        auto first = co_await collector->captureSnapshots();
        auto second = co_await collector->captureSnapshots();
        CO_ASSERT_EQ(first.size(), second.size());
        for (std::size_t index = 0; index < first.size(); ++index) {
            EXPECT_EQ(first[index].snapshot.uuid, second[index].snapshot.uuid);
        }

        // The viewer relaunched under its old pid, its window under the old number: a new window to record.
        auto viewer = *titled(second, "Viewer");
        machine->killProcess(viewer.snapshot.appInfo.pid);
        co_await Concurrency::sleep(seconds(1));
        Simulator::ProcessSpec spec;
        spec.name = "Viewer";
        spec.executablePath = "/Applications/Viewer.app/Contents/MacOS/Viewer";
        // Pid and window number are both reused, here and in the window below, so the launch date
        // is the only part of the owner's identity that can tell the new viewer from the old one.
        spec.pid = viewer.snapshot.appInfo.pid;
        spec.isApplication = true;
        spec.connectToWindowServer = true;
        machine->startProcess(spec);
        auto reused = Simulator::WindowSpec::titled("Viewer", CGRectMake(300, 200, 500, 300));
        reused.id = viewer.windowID;
        machine->createWindow(viewer.snapshot.appInfo.pid, reused);
        auto third = co_await collector->captureSnapshots();
        auto relaunched = titled(third, "Viewer");
        CO_ASSERT_TRUE(relaunched != nullptr);
        EXPECT_NE(relaunched->snapshot.uuid, viewer.snapshot.uuid);
        // The editor kept running, so its window must carry the same identifier through all three
        // captures. The viewer's relaunch may not reset the others.
        EXPECT_EQ(titled(third, "Front")->snapshot.uuid, titled(first, "Front")->snapshot.uuid);
    });
}

// An application that stops answering costs the one read that shows it (its 400 ms budget passed within the
// 0.5 s time-out), is not searched again, and its windows are judged by the window server while the others'
// attributes are read as usual.
TEST_F(WindowSnapshotAXCollector, AHungApplicationCostsOneTimedOutReadAndHoldsUpNoOne) {
    TestRuntime::run([this]() -> Task<void> {
        auto collector = Collector::make();
        // Gives the collector its elements and identities while the viewer still answers. The next
        // capture then meets the hang with a warm cache, and the time limit covers that capture
        // only.
        co_await collector->captureSnapshots();
        auto viewerPID = pidOf("com.example.viewer");
        setBehaviour(viewerPID, [](Simulator::AccessibilityBehaviour& behaviour) { behaviour.hung = true; });
        auto start = ContinuousClock::now();
        auto snapshots = co_await collector->captureSnapshots();
        EXPECT_LE(ContinuousClock::now() - start, milliseconds(500));
        EXPECT_EQ(titles(snapshots),
                  LiveCaptureTesting::listOf<std::string>("Front", "Other desktop", "Viewer"));
        // The viewer is noted as unavailable and, as the next check shows, none of its elements
        // stay cached, although its window is still among the results.
        EXPECT_EQ(collector->axUnavailableProcesses().count(viewerPID), 1u);
        EXPECT_TRUE(std::none_of(collector->elements().begin(), collector->elements().end(),
                                 [&](const auto& entry) { return entry.second->pid() == viewerPID; }));
    });
}

TEST_F(WindowSnapshotAXCollector, APreviewLeavesOutHiddenApplicationsAndTheInventoryAlone) {
    TestRuntime::run([this]() -> Task<void> {
        auto collector = Collector::make();
        machine->hideApplication(pidOf("com.example.viewer"));
        auto inventory = co_await collector->captureSnapshots();
        auto hidden = titled(inventory, "Viewer");
        CO_ASSERT_TRUE(hidden != nullptr);
        EXPECT_TRUE(hidden->snapshot.appHidden);
        // Taken before the preview and compared after it, so any change the preview made to the
        // recorded inventory would show.
        auto captured = collector->capturedWindowIDs();

        // A window shown on every desktop is listed on each of them; its desktop is one of them.
        auto everywhere =
            machine->createWindow(pidOf("com.example.editor"),
                                  Simulator::WindowSpec::titled("Everywhere", CGRectMake(40, 60, 300, 200)));
        machine->setWindowOnAllSpaces(everywhere, true);
        auto preview = co_await collector->previewSnapshots();
        EXPECT_EQ(titled(preview, "Viewer"), nullptr);
        EXPECT_TRUE(titled(preview, "Front") != nullptr);
        auto shared = titled(preview, "Everywhere");
        CO_ASSERT_TRUE(shared != nullptr);
        // Either desktop is accepted because the window belongs to both and the test does not
        // depend on the order in which they are listed.
        EXPECT_TRUE(shared->spaceID == spaceNamed("SPACE-A1") || shared->spaceID == spaceNamed("SPACE-A2"));
        EXPECT_EQ(collector->capturedWindowIDs(), captured);
        // The hidden window has no entry in snapshotsByID after the preview, while the set of
        // captured window numbers is unchanged. The two collections must not be taken for the same
        // thing.
        EXPECT_EQ(collector->snapshotsByID().count(hidden->windowID), 0u);
    });
}

// A window this system opened is judged only while its owner is the one it was registered with.
TEST_F(WindowSnapshotAXCollector, ARefreshJudgesLaunchedWindowsByTheirRegisteredOwner) {
    TestRuntime::run([this]() -> Task<void> {
        auto collector = Collector::make();
        auto captured = co_await collector->captureSnapshots();
        auto editor = pidOf("com.example.editor");
        auto launched = machine->createWindow(
            editor, Simulator::WindowSpec::titled("Launched", CGRectMake(200, 150, 500, 300)));
        auto impostor = machine->createWindow(
            editor, Simulator::WindowSpec::titled("Impostor", CGRectMake(220, 170, 500, 300)));
        collector->registerLaunchedWindow(launched, editor, WindowTools::processStartDate(editor));
        // The window really belongs to the editor but is registered under the viewer's pid. The
        // start date is the editor's true one, so the mismatch lies in the pid alone.
        collector->registerLaunchedWindow(impostor, pidOf("com.example.viewer"),
                                          WindowTools::processStartDate(editor));

        // An empty optional sets no limit: the refresh returns both the window from the earlier
        // capture and the one registered since. A set, as used below, narrows it to the numbers it
        // holds.
        std::optional<std::set<CGWindowID>> everything;
        auto refreshed = co_await collector->refreshSnapshots(everything);
        EXPECT_TRUE(titled(refreshed, "Launched") != nullptr);
        EXPECT_EQ(titled(refreshed, "Impostor"), nullptr);
        // A refresh keeps the identifiers of the capture before it, so a window can be followed
        // across both.
        EXPECT_EQ(titled(refreshed, "Front")->snapshot.uuid, titled(captured, "Front")->snapshot.uuid);

        std::optional<std::set<CGWindowID>> justLaunched = LiveCaptureTesting::setOf<CGWindowID>(launched);
        std::optional<std::set<CGWindowID>> untracked = LiveCaptureTesting::setOf<CGWindowID>(4242);
        auto only = co_await collector->refreshSnapshots(justLaunched);
        EXPECT_EQ(titles(only), LiveCaptureTesting::listOf<std::string>("Launched"));

        // Nothing tracked in the set: no window-server read at all.
        auto calls = machine->windowServerPace().totalCallCount();
        // The number 4242 was neither captured nor registered, so the set leaves nothing to read
        // and the call count must not move.
        EXPECT_TRUE((co_await collector->refreshSnapshots(untracked)).empty());
        EXPECT_EQ(machine->windowServerPace().totalCallCount(), calls);
    });
}

// A window registered while an inventory is suspended keeps its registered owner when the inventory ends, so
// the next refresh still reads it.
TEST_F(WindowSnapshotAXCollector, AWindowRegisteredDuringAnInventoryIsStillRefreshed) {
    TestRuntime::run([this]() -> Task<void> {
        auto editor = pidOf("com.example.editor");
        // Doubles as a guard: the source may be called more than once, but the window is created
        // and registered only on the first call.
        std::optional<CGWindowID> launched;
        // Declared before the source is built because the lambda refers to it. The source runs
        // only once captureSnapshots is awaited, and by then the pointer has been assigned.
        std::shared_ptr<Collector> collector;
        // The window opens, and is registered, while the inventory waits for its first window-list read.
        collector =
            Collector::make(Collector::defaultWindowIDs, [&](std::set<CGWindowID> windowIDs) -> Task<Infos> {
                if (!launched) {
                    launched = machine->createWindow(
                        editor, Simulator::WindowSpec::titled("Launched", CGRectMake(200, 150, 500, 300)));
                    collector->registerLaunchedWindow(*launched, editor,
                                                      WindowTools::processStartDate(editor));
                }
                // Reads the numbers that were chosen before the new window existed. The inventory
                // therefore does not contain it, and only the registration can make it known.
                auto reading = Collector::defaultWindowInfos(std::move(windowIDs));
                co_return co_await std::move(reading);
            });
        auto inventory = co_await collector->captureSnapshots();
        CO_ASSERT_TRUE(launched.has_value());
        EXPECT_EQ(titled(inventory, "Launched"), nullptr);
        EXPECT_EQ(collector->launchedWindowIDs().count(*launched), 1u);
        // The inventory never saw this window, so writing its results must add to the known owners
        // and not replace them. Losing this entry would leave the refresh below with nothing to
        // judge the window by.
        EXPECT_EQ(collector->knownIdentities().count(*launched), 1u);
        std::optional<std::set<CGWindowID>> justLaunched = LiveCaptureTesting::setOf<CGWindowID>(*launched);
        auto refreshed = co_await collector->refreshSnapshots(justLaunched);
        EXPECT_EQ(titles(refreshed), LiveCaptureTesting::listOf<std::string>("Launched"));
    });
}

TEST_F(WindowSnapshotAXCollector, OneWindowIsReadOnlyWhileItsOwnerHoldsIt) {
    TestRuntime::run([this]() -> Task<void> {
        auto collector = Collector::make();
        const std::string noHint;
        auto calls = machine->windowServerPace().totalCallCount();
        // Number 0 is turned away before any read, which the unchanged call count confirms.
        EXPECT_FALSE((co_await collector->windowSnapshot(0, noHint)).has_value());
        EXPECT_EQ(machine->windowServerPace().totalCallCount(), calls);

        auto front = co_await collector->windowSnapshot(window("Front"), noHint);
        CO_ASSERT_TRUE(front.has_value());
        EXPECT_EQ(front->spaceUUID, "SPACE-A1");
        // Reading one window returns a snapshot but does not enter it in the inventory, so the set
        // stays empty on this new collector.
        EXPECT_TRUE(collector->capturedWindowIDs().empty());

        // The window belongs to the host process, the one the collector treats as its own, so it
        // is refused even though it exists and is large enough.
        auto own = machine->createWindow(machine->hostPID(),
                                         Simulator::WindowSpec::titled("Mine", CGRectMake(0, 30, 300, 300)));
        EXPECT_FALSE((co_await collector->windowSnapshot(own, noHint)).has_value());
        EXPECT_FALSE((co_await collector->windowSnapshot(window("Front") + 4242, noHint)).has_value());
    });
}

TEST_F(WindowSnapshotAXCollector, AnApplicationInventoryHoldsOnlyItsWindows) {
    TestRuntime::run([this]() -> Task<void> {
        auto collector = Collector::make();
        const std::string viewerBundle = "com.example.viewer";
        const std::string unknownBundle = "com.example.nothing";
        auto viewer = co_await collector->applicationSnapshots(viewerBundle);
        EXPECT_EQ(titles(viewer), LiveCaptureTesting::listOf<std::string>("Viewer"));
        EXPECT_TRUE((co_await collector->applicationSnapshots(unknownBundle)).empty());
        // The collector is new and has made no full capture, so anything found in these three
        // collections would have been left by the application inventory.
        EXPECT_TRUE(collector->capturedWindowIDs().empty());
        EXPECT_TRUE(collector->snapshotsByID().empty());
        EXPECT_TRUE(collector->elements().empty());
    });
}

TEST_F(WindowSnapshotAXCollector, ASourceWithoutAnswerIsAnUnreadableWindowServer) {
    TestRuntime::run([]() -> Task<void> {
        // The return type is written out because a coroutine's cannot be deduced. An empty
        // optional means the source gave no answer, which must end in an error and not in an empty
        // capture.
        auto silent =
            Collector::make([]() -> Task<std::optional<std::vector<CGWindowID>>> { co_return std::nullopt; });
        auto error = co_await failureOf([&]() -> Task<void> { co_await silent->captureSnapshots(); });
        // Gives null when the failure is of another kind, so the check below covers both that the
        // capture failed and that it failed in this way.
        auto unavailable = restoreErrorCase<WorkspaceRestoreError::DisplaySpacesUnavailable>(error);
        CO_ASSERT_TRUE(unavailable != nullptr);
        EXPECT_EQ(unavailable->subject, "WindowServer");

        // An empty list is a valid answer, unlike the missing one above. The capture succeeds with
        // no windows and leaves no owners or elements behind.
        auto empty = Collector::make(
            []() -> Task<std::optional<std::vector<CGWindowID>>> { co_return std::vector<CGWindowID>{}; });
        EXPECT_TRUE((co_await empty->captureSnapshots()).empty());
        EXPECT_TRUE(empty->knownIdentities().empty());
        EXPECT_TRUE(empty->elements().empty());
    });
}

// No read of the window server runs on the main thread: capture, preview, one window and refresh all leave
// it.
TEST_F(WindowSnapshotAXCollector, TheMainThreadMakesNoWindowServerCall) {
    TestRuntime::run([this]() -> Task<void> {
        auto collector = Collector::make();
        // Clears the counts after the collector is made, so only the five operations below are
        // measured.
        machine->windowServerPace().resetCallCounts();
        const std::string editorBundle = "com.example.editor";
        const std::string noHint;
        std::optional<std::set<CGWindowID>> everything;
        co_await collector->captureSnapshots();
        co_await collector->applicationSnapshots(editorBundle);
        co_await collector->previewSnapshots();
        co_await collector->windowSnapshot(window("Front"), noHint);
        co_await collector->refreshSnapshots(everything);
        // Without this check the zero below would also hold if no operation had reached the window
        // server at all.
        EXPECT_GT(machine->windowServerPace().totalCallCount(), 0u);
        EXPECT_EQ(mainThreadWindowServerCalls(), 0u);
    });
}

// A stalled window server ends each operation after 5 s per read, while the main thread goes on.
TEST_F(WindowSnapshotAXCollector, AStalledWindowServerEndsTheCaptureAfterFiveSeconds) {
    TestRuntime::run([this]() -> Task<void> {
        auto collector = Collector::make();
        // Each operation is wrapped as a function that returns a task, so the helper decides when
        // it starts. The collector is captured by value, which keeps it alive for as long as the
        // functions exist.
        auto checks = LiveCaptureTesting::expectTimeoutsWhileTheMainThreadRuns(
            machine, LiveCaptureTesting::listOf<std::function<Task<void>()>>(
                         [collector]() -> Task<void> { co_await collector->captureSnapshots(); },
                         [collector]() -> Task<void> { co_await collector->previewSnapshots(); },
                         [collector]() -> Task<void> {
                             // A named local lives in the coroutine's frame, so the string is
                             // still there when the read resumes after a wait.
                             const std::string editorBundle = "com.example.editor";
                             co_await collector->applicationSnapshots(editorBundle);
                         }));
        co_await std::move(checks);
        // The same collector must recover once the stall is over. The three windows are the usual
        // Front, Other desktop and Viewer.
        EXPECT_EQ((co_await collector->captureSnapshots()).size(), 3u);
    });
}

} // namespace WindowSnapshotAXCollectorTests
