/*
 * Checks how a freeze of the simulated desktop state becomes a recording. Frozen::capture() reads
 * topology and windows for a given list of screens, and makeRecording() turns that frozen value
 * into one snapshot per regular desktop, with frames normalised to the visible area. The tests
 * change the simulated machine before, during or after the capture to show which changes are
 * tolerated and which end in a SpaceContinuityError. makeRecording() looks at the running
 * processes again, so the state of the machine between the two calls matters. One test builds the
 * frozen value by hand and so skips capture().
 */
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "SpaceContinuity/Recording/SpaceContinuityRecording.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/tests/ContinuityMac.hpp"

#include <gtest/gtest.h>

namespace RecordingTests {

namespace SC = SpaceContinuity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;
using Frozen = SC::SpaceContinuityRecording::Frozen;
using Screen = SC::SpaceContinuityRecording::Screen;
using SC::DesktopOrigin;
using SC::SpaceContinuityError;

namespace {

class SpaceContinuityRecording : public ContinuityMac {
protected:
    // Gives nullopt when the capture succeeds, which compares unequal to any expected error. Only
    // SpaceContinuityError is caught; another exception type goes on to GoogleTest and fails the
    // test there.
    static std::optional<SpaceContinuityError> freezeError(const std::vector<Screen>& screens) {
        try {
            Frozen::capture(screens);
        } catch (const SpaceContinuityError& error) {
            return error;
        }
        return std::nullopt;
    }

    // The pointer refers into frozen.windows, so it is valid only while that value lives and its
    // vector is unchanged. It is null when the freeze does not hold the window.
    const Frozen::Window* frozenWindow(const Frozen& frozen, Simulator::WindowID id) const {
        for (const auto& window : frozen.windows) {
            if (window.id == id) {
                return &window;
            }
        }
        return nullptr;
    }
};

// Keeps the snapshot's order, so comparisons against a vector check the order of the windows as
// well as which ones were taken.
std::vector<CGWindowID> windowIDs(const SC::DesktopSnapshot& desktop) {
    std::vector<CGWindowID> ids;
    for (const auto& window : desktop.windows) {
        ids.push_back(window.identity.windowID);
    }
    return ids;
}

} // namespace

TEST_F(SpaceContinuityRecording, AFreezeBecomesOneSnapshotPerRegularDesktopOfEveryScreen) {
    auto main = windowTitled("Main");
    auto notes = windowTitled("Notes");
    auto photo = windowTitled("Photo");
    auto external = windowTitled("External");
    auto frozen = Frozen::capture(screens());
    EXPECT_EQ(frozen.displayOrder(), (std::vector<std::string>{"DISPLAY-A", "DISPLAY-B"}));
    // Two regular desktops on each display. The full-screen Space A-FULL is not among the four
    // origins expected below.
    EXPECT_EQ(frozen.regularDesktopCount(), 4u);
    EXPECT_EQ(frozen.topology.size(), 2u);
    // Application windows only: the window server's menu bars and the Dock's windows are no desktop's.
    std::set<CGWindowID> frozenIDs;
    // Collected into a set because only membership matters at this point; the order of the windows
    // is checked on the finished snapshot.
    for (const auto& window : frozen.windows) {
        frozenIDs.insert(window.id);
    }
    EXPECT_EQ(frozenIDs, (std::set<CGWindowID>{main, notes, photo, external}));
    EXPECT_EQ(frozenWindow(frozen, external)->pid, pidOf("com.example.editor"));
    EXPECT_EQ(frozenWindow(frozen, external)->spaces, std::set<std::uint64_t>{spaceID("B1")});
    EXPECT_EQ(frozenWindow(frozen, main)->frame, CGRectMake(144, 126, 720, 408));

    auto recording = frozen.makeRecording();
    EXPECT_EQ(recording.id, frozen.id);
    EXPECT_EQ(recording.capturedAt, frozen.capturedAt);
    EXPECT_EQ(recording.displayOrder, frozen.displayOrder());
    ASSERT_EQ(recording.desktops.size(), 4u);
    // The second desktop of DISPLAY-B has no UUID. Its key is therefore built from the numeric
    // Space id, and the same text must appear in both the origin and the space reference.
    auto unnamed = machine->spaces(2)[1];
    const std::vector<DesktopOrigin> origins = {{"DISPLAY-A", "A1", 0},
                                                {"DISPLAY-A", "A2", 1},
                                                {"DISPLAY-B", "B1", 0},
                                                {"DISPLAY-B", "space-id:" + std::to_string(unnamed.id), 1}};
    // Desktops come display by display in the order of the screens, and the index starts again at
    // 0 on each display.
    for (std::size_t i = 0; i < origins.size(); ++i) {
        EXPECT_EQ(recording.desktops[i].origin, origins[i]);
        EXPECT_EQ(recording.desktops[i].space.uuid, origins[i].spaceUUID);
        EXPECT_EQ(recording.desktops[i].displayIdentifier, origins[i].displayIdentifier);
        EXPECT_EQ(recording.desktops[i].capturedAt, frozen.capturedAt);
    }
    const auto& a1 = recording.desktops[0];
    EXPECT_EQ(a1.visibleSize, CGSizeMake(1440, 816));
    EXPECT_EQ(windowIDs(a1), (std::vector<CGWindowID>{main, notes, photo}));
    // Against the visible area below the menu bar; a window over the left edge keeps its negative x.
    EXPECT_EQ(a1.windows[0].normalizedFrame, CGRectMake(0.1, 0.125, 0.5, 0.5));
    EXPECT_EQ(a1.windows[1].normalizedFrame, CGRectMake(-0.1, 0, 0.2, 0.25));
    EXPECT_EQ(a1.windows[0].identity, identity(main));
    EXPECT_EQ(windowIDs(recording.desktops[2]), std::vector<CGWindowID>{external});
    EXPECT_TRUE(recording.desktops[1].windows.empty());
}

TEST_F(SpaceContinuityRecording, WindowsOnSeveralRegularDesktopsAreSharedOnlyThere) {
    auto main = windowTitled("Main");
    auto photo = windowTitled("Photo");
    machine->setWindowSpaces(photo, {spaceID("A1"), spaceID("A2")});
    // A-FULL is no regular desktop, so Main still counts as being on one desktop. Photo is on two
    // regular ones and is shared.
    machine->setWindowSpaces(main, {spaceID("A1"), spaceID("A-FULL")});
    auto recording = Frozen::capture(screens()).makeRecording();
    const auto& a1 = recording.desktops[0];
    const auto& a2 = recording.desktops[1];
    ASSERT_EQ(windowIDs(a2), std::vector<CGWindowID>{photo});
    EXPECT_TRUE(a2.windows[0].isSharedAcrossDesktops);
    for (const auto& window : a1.windows) {
        EXPECT_EQ(window.isSharedAcrossDesktops, window.identity.windowID == photo)
            << window.identity.windowID;
    }
}

TEST_F(SpaceContinuityRecording, FreezeRefusalTable) {
    auto all = screens();
    auto onlyA = std::vector<Screen>{all[0]};
    auto withC = all;
    withC.push_back({"DISPLAY-C", CGRectMake(-1280, 0, 1280, 800), CGRectMake(-1280, 24, 1280, 776)});
    // Learns which window a capture lists first, since the error for unreadable desktops names
    // that window. It runs while the table is being built, before a case has armed a failure.
    auto firstWindow = [&] {
        auto found = Frozen::capture(all).windows;
        return found.empty() ? CGWindowID{0} : found.front().id;
    };
    struct Case {
        const char* name;
        std::vector<Screen> screens;
        std::function<void()> before;
        SpaceContinuityError error;
    };
    std::vector<Case> cases = {
        {"no screens", {}, nullptr, SpaceContinuityError::inconsistentSnapshot()},
        {"a display the window server lists and the host does not", onlyA, nullptr,
         SpaceContinuityError::inconsistentSnapshot()},
        {"a screen the window server does not list", withC, nullptr,
         SpaceContinuityError::inconsistentSnapshot()},
        {"no window list", all, [&] { machine->skyLight().failNextCall("SLSCopyWindowsWithOptionsAndTags"); },
         SpaceContinuityError::windowInventoryUnavailable()},
        {"a window whose desktops cannot be read", all,
         [&] { machine->skyLight().failNextCall("SLSCopySpacesForWindows"); },
         SpaceContinuityError::windowUnavailable(firstWindow())},
        {"a desktop added while the windows are read", all,
         [&] {
             // The hook fires inside the capture, after it has begun reading, so the topology
             // changes under it. Nothing removes B9 again, which is why this case suits the end of
             // the table.
             machine->skyLight().runAtNextCall("SLSCopySpacesForWindows", [&] {
                 machine->addSpace(2, Simulator::SpaceSpec{Simulator::ordinarySpaceType, "B9", std::nullopt});
             });
         },
         SpaceContinuityError::inconsistentSnapshot()},
    };
    for (const auto& c : cases) {
        if (c.before) {
            c.before();
        }
        // Drops the calls made by firstWindow() and by earlier cases, so the log holds only what
        // this capture does.
        machine->skyLight().clearCallLog();
        EXPECT_EQ(freezeError(c.screens), c.error) << c.name;
        // Picks out the cases with a wrong screen list: they pass 0, 1 or 3 screens where the
        // machine has 2.
        if (c.screens.size() != all.size()) {
            // Refused before any window is read.
            for (const auto& call : machine->skyLight().callLog()) {
                EXPECT_EQ(call.find("SLSCopyWindowsWithOptionsAndTags"), std::string::npos) << c.name;
            }
        }
    }
}

TEST_F(SpaceContinuityRecording, TheRecordingKeepsWindowsThatStillBelongToTheProcessThatWasFrozen) {
    auto photo = windowTitled("Photo");
    auto frozen = Frozen::capture(screens());

    // The viewer quits after the freeze: its window is left out, the rest is recorded.
    machine->killProcess(pidOf("com.example.viewer"));
    auto recording = frozen.makeRecording();
    for (const auto& desktop : recording.desktops) {
        for (const auto& window : desktop.windows) {
            EXPECT_NE(window.identity.windowID, photo);
        }
    }
    EXPECT_EQ(recording.desktops[0].windows.size(), 2u);

    // The editor's pid belongs to a process started after the freeze (here: the freeze is made older).
    auto later = frozen;
    // Moving the freeze back 60 seconds has the same effect as a process started later: the launch
    // date now lies after the capture. The change is made on a copy because the cancelled task
    // below still uses the original.
    later.capturedAt = later.capturedAt.addingTimeInterval(-60);
    try {
        later.makeRecording();
        ADD_FAILURE() << "recorded";
    } catch (const SpaceContinuityError& error) {
        EXPECT_EQ(error, SpaceContinuityError::windowInventoryUnavailable());
    }

    // In a cancelled task nothing is read.
    machine->skyLight().clearCallLog();
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        auto task = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            EXPECT_THROW(frozen.makeRecording(), Concurrency::CancellationError);
            co_return;
        });
        // Cancellation is requested before the first await, so the body finds its task already
        // cancelled when makeRecording() is called. The exception is expected inside the body, and
        // awaiting the task then ends normally.
        task.cancel();
        co_await task.value();
    });
    EXPECT_TRUE(machine->skyLight().callLog().empty());
}

TEST_F(SpaceContinuityRecording, AHandMadeFreezeIsNormalisedAgainstItsScreens) {
    auto main = windowTitled("Main");
    auto notes = windowTitled("Notes");
    auto pid = pidOf("com.example.editor");
    auto a1 = spaceID("A1");
    // A display that shows only a full-screen Space has no regular desktop to record.
    auto topology = WindowTools::managedDisplaySpaces();
    topology.push_back({WindowTools::DisplaySpace{"FULL", 9001, 4},
                        {WindowTools::DisplaySpace{"FULL", 9001, 4}},
                        "DISPLAY-F"});
    // Notes is listed before Main and has no frame. The recording must still give Main first, so
    // its order does not simply follow this list, and a missing frame must not cost a window its
    // place.
    Frozen frozen{Foundation::UUID(),
                  Foundation::Date::now(),
                  {{"DISPLAY-A", CGRectMake(0, 0, 1440, 900), CGRectMake(0, 25, 1440, 875)},
                   {"DISPLAY-F", CGRectMake(1440, 0, 800, 600), CGRectMake(1440, 0, 800, 600)}},
                  topology,
                  {{notes, pid, std::nullopt, {a1}}, {main, pid, CGRectMake(144, 112.5, 720, 437.5), {a1}}}};
    auto recording = frozen.makeRecording();
    EXPECT_EQ(recording.displayOrder, (std::vector<std::string>{"DISPLAY-A", "DISPLAY-F"}));
    // Both are desktops of DISPLAY-A. DISPLAY-F appears in the display order but adds no desktop.
    ASSERT_EQ(recording.desktops.size(), 2u);
    const auto& desktop = recording.desktops[0];
    EXPECT_EQ(desktop.visibleSize, CGSizeMake(1440, 875));
    ASSERT_EQ(windowIDs(desktop), (std::vector<CGWindowID>{main, notes}));
    // The visible area starts at y 25, so y is (112.5 - 25) / 875 = 0.1 and the height is 437.5 /
    // 875 = 0.5.
    EXPECT_EQ(desktop.windows[0].normalizedFrame, CGRectMake(0.1, 0.1, 0.5, 0.5));
    EXPECT_EQ(desktop.windows[1].normalizedFrame, std::nullopt);

    // A screen the frozen topology does not have.
    frozen.screens.push_back({"DISPLAY-Z", CGRectMake(0, 0, 10, 10), CGRectMake(0, 0, 10, 10)});
    // The screens are matched with the topology when the recording is made, not only during
    // capture, so a freeze edited afterwards is refused too.
    try {
        frozen.makeRecording();
        ADD_FAILURE() << "recorded";
    } catch (const SpaceContinuityError& error) {
        EXPECT_EQ(error, SpaceContinuityError::inconsistentSnapshot());
    }
}

} // namespace RecordingTests
