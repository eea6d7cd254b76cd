/*
 * Checks how `system` turns window server reads into display snapshots, captures of a single
 * desktop and answers about which Spaces a window is on, while `machine` simulates the displays,
 * Spaces, processes and windows behind those reads. A test arranges the machine, calls `system`,
 * and compares the returned value or the thrown `SpaceContinuityError`, often together with the
 * log lines written on the way. Races are staged by arming a hook or a failure on a named window
 * server call before the operation starts, so the change lands between two of its reads. Log
 * checks count matching lines before and after, because the expected result is growth by a known
 * number and not an absolute total.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/tests/SystemMac.hpp"

#include <gtest/gtest.h>

namespace SkyLightSpaceContinuitySystemTests {

using SpaceContinuity::DesktopOrigin;
using SpaceContinuity::DesktopSnapshot;
using SpaceContinuity::SpaceContinuityError;
using SpaceContinuity::SpaceContinuityLog;
using SpaceContinuity::SpaceContinuitySpaceReference;
using SpaceContinuity::SpaceContinuityWindowIdentity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;

// MARK: - Snapshot

TEST_F(SkyLightSpaceContinuitySystem, SnapshotListsEveryDisplayWithItsSpacesInScreenOrder) {
    auto snapshot = system->captureSnapshot();
    EXPECT_EQ(snapshot.configurationGeneration, 1u);
    EXPECT_EQ(snapshot.primaryDisplayIdentifier, "DISPLAY-A");
    // The size checks that precede indexing are ASSERTs, so a short list ends the test here
    // instead of reading past its end.
    ASSERT_EQ(snapshot.displays.size(), 2u);
    const auto& a = snapshot.displays[0];
    EXPECT_EQ(a.displayIdentifier, "DISPLAY-A");
    EXPECT_EQ(a.currentSpaceUUID, "A1");
    EXPECT_EQ(a.visibleSize, CGSizeMake(1440, 816));
    std::vector<std::string> keys;
    for (const auto& space : a.spaces) {
        keys.push_back(space.uuid());
    }
    // The full-screen Space keeps its place between the two desktops. The list therefore has three
    // entries, while `regularDesktops()` below has two because it leaves A-FULL out.
    EXPECT_EQ(keys, (std::vector<std::string>{"A1", "A-FULL", "A2"}));
    EXPECT_EQ(a.regularDesktops().size(), 2u);
    const auto& b = snapshot.displays[1];
    EXPECT_EQ(b.displayIdentifier, "DISPLAY-B");
    ASSERT_EQ(b.spaces.size(), 2u);
    // A desktop without a UUID is named by its number.
    EXPECT_EQ(b.spaces[1].uuid(), "space-id:" + std::to_string(b.spaces[1].id64));
    EXPECT_EQ(b.regularDesktop(b.spaces[1].uuid())->second, 1);
}

// The generation counts transitions of the display set and does not identify the set. Going from
// {A, B} to {A} and back to {A, B} gives 1, 2, 3, so equal sets can carry different generations,
// while repeated snapshots of an unchanged set keep the same one.
TEST_F(SkyLightSpaceContinuitySystem, TheGenerationGrowsWithEveryChangeOfTheDisplaySet) {
    EXPECT_EQ(system->captureSnapshot().configurationGeneration, 1u);
    EXPECT_EQ(system->captureSnapshot().configurationGeneration, 1u);
    // Desktops coming and going are no change of the display set.
    machine->addSpace(2);
    EXPECT_EQ(system->captureSnapshot().configurationGeneration, 1u);

    machine->disconnectDisplay(2);
    auto unplugged = system->captureSnapshot();
    EXPECT_EQ(unplugged.configurationGeneration, 2u);
    EXPECT_EQ(unplugged.displays.size(), 1u);
    // Back to the earlier set is a change too.
    Simulator::DisplaySpec spec;
    // The same UUID is what makes this the earlier display again; the bounds put it to the right
    // of the 1440 wide first display.
    spec.uuid = "DISPLAY-B";
    spec.bounds = CGRectMake(1440, 0, 1920, 1080);
    machine->connectDisplay(spec);
    auto replugged = system->captureSnapshot();
    EXPECT_EQ(replugged.configurationGeneration, 3u);
    EXPECT_EQ(replugged.displays.size(), 2u);
    EXPECT_EQ(system->observedDisplayIdentifiers(), (std::set<std::string>{"DISPLAY-A", "DISPLAY-B"}));
}

// A refused snapshot must not advance the generation, even if a display really changed in the
// middle of it. Otherwise, a passing glitch would look like a new display set to whoever compares
// generations.
TEST_F(SkyLightSpaceContinuitySystem, InconsistentReadsAreRefusedAndLeaveTheGenerationAlone) {
    system->captureSnapshot();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> restore;
        bool logsResolution;
    };
    // Lives outside the cases because the hook assigns it while the snapshot is being taken, and
    // the restore step reads it afterwards to disconnect that same display.
    Simulator::DisplayID third = 0;
    std::vector<Case> cases = {
        {"a display connected between the screen reads",
         [&] {
             // The hook fires once the snapshot reaches its read of the Spaces, so the display set
             // seen before that call differs from the one seen after it.
             machine->skyLight().runAtNextCall("CGSCopyManagedDisplaySpaces",
                                               [&] { third = connectThird(); });
         },
         [&] { machine->disconnectDisplay(third); }, false},
        {"a display disconnected between the screen reads",
         [&] {
             machine->skyLight().runAtNextCall("CGSCopyManagedDisplaySpaces",
                                               [&] { machine->disconnectDisplay(2); });
         },
         [&] {
             // Reconnecting under the same UUID restores the set of the last accepted snapshot.
             // That is why the generation is still the old one after this case.
             Simulator::DisplaySpec spec;
             spec.uuid = "DISPLAY-B";
             spec.bounds = CGRectMake(1440, 0, 1920, 1080);
             machine->connectDisplay(spec);
         },
         false},
        {"a display without visible area", [&] { machine->setDisplayDock(1, 876, 0, 0); },
         [&] { machine->setDisplayDock(1, 60, 0, 0); }, true},
    };
    // The cases share one machine, so each must put the displays back before the next begins. The
    // third one takes up the whole height: 816 visible points plus the Dock's usual 60 make 876,
    // and a Dock of that size leaves nothing.
    for (const auto& entry : cases) {
        auto before = linesWith({"[SpaceContinuity] display Space resolution failed"}).size();
        auto generation = system->configurationGeneration();
        entry.arrange();
        EXPECT_EQ(snapshotError(), SpaceContinuityError::inconsistentSnapshot()) << entry.name;
        EXPECT_EQ(system->configurationGeneration(), generation) << entry.name;
        auto logged = linesWith({"[SpaceContinuity] display Space resolution failed"});
        // Only the case without visible area logs a resolution failure. The two display changes
        // are refused with the same error but add no such line, so the expected growth is 1 or 0.
        EXPECT_EQ(logged.size(), before + (entry.logsResolution ? 1 : 0)) << entry.name;
        if (entry.logsResolution && !logged.empty()) {
            EXPECT_TRUE(atLevel(logged.back(), "WARNING"));
            EXPECT_NE(logged.back().find("operationID: nil display: DISPLAY-A currentSpace: id64:"),
                      std::string::npos)
                << logged.back();
            EXPECT_NE(logged.back().find("spaces: [id64:"), std::string::npos) << logged.back();
        }
        entry.restore();
        // The restored set equals the last accepted one, so this successful snapshot keeps the
        // generation. A refused read that had stored its display set would show up here as an
        // increase.
        EXPECT_EQ(system->captureSnapshot().configurationGeneration, generation) << entry.name;
    }
}

// Waking: the screens are back before the window server lists their desktops.
TEST_F(SkyLightSpaceContinuitySystem, WhileTheDesktopTableListsNoDisplayTheSnapshotIsRefused) {
    // The body runs as a coroutine because it has to wait for simulated wake stages to pass.
    run([&]() -> Task<void> {
        EXPECT_EQ(system->captureSnapshot().configurationGeneration, 1u);
        machine->setWakeStages({Concurrency::Duration::zero(), Concurrency::seconds(5), false});
        machine->sleep();
        machine->wake();
        EXPECT_EQ(snapshotError(), SpaceContinuityError::inconsistentSnapshot());
        // Six seconds outlast the five second stage set above, so the desktops are listed again.
        // The generation is still 1: sleeping and waking with the same displays is no change of
        // the set.
        co_await Concurrency::sleep(Concurrency::seconds(6));
        EXPECT_EQ(system->captureSnapshot().configurationGeneration, 1u);
    });
}

// The refusal is not remembered: both attempts fail alike and each writes its own log line, hence
// growth by 2. The generation stays 0, the value before a first accepted snapshot, which would
// make it 1.
TEST_F(SkyLightSpaceContinuitySystem, WithoutSeparateSpacesEverySnapshotIsUnavailable) {
    machine->setDisplaysHaveSeparateSpaces(false);
    auto before = linesWith({"[SpaceContinuity] topology unavailable: separate Spaces disabled"}).size();
    EXPECT_EQ(snapshotError(), SpaceContinuityError::unavailable());
    EXPECT_EQ(snapshotError(), SpaceContinuityError::unavailable());
    auto lines = linesWith({"[SpaceContinuity] topology unavailable: separate Spaces disabled"});
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(message(lines.back()),
              "[SpaceContinuity] topology unavailable: separate Spaces disabled operationID: nil");
    EXPECT_EQ(system->configurationGeneration(), 0u);
}

// MARK: - Desktop capture

TEST_F(SkyLightSpaceContinuitySystem, CaptureNamesEveryUserWindowWithItsFrameAndSharing) {
    auto main = windowTitled("Main");
    auto notes = windowTitled("Notes");
    auto photo = windowTitled("Photo");
    // Notes is also on A2, Photo also on the full-screen desktop.
    machine->setWindowSpaces(notes, {spaceID("A1"), spaceID("A2")});
    // Both windows sit on two Spaces, but only Notes counts as shared below. The flag looks at
    // other regular desktops, and a full-screen Space is not one.
    machine->setWindowSpaces(photo, {spaceID("A1"), spaceID("A-FULL")});

    auto snapshot = capture("A1");
    EXPECT_EQ(snapshot.origin, (DesktopOrigin{"DISPLAY-A", "A1", 0}));
    EXPECT_EQ(snapshot.space, (SpaceContinuitySpaceReference{"A1", spaceID("A1")}));
    EXPECT_EQ(snapshot.displayIdentifier, "DISPLAY-A");
    EXPECT_EQ(snapshot.visibleSize, CGSizeMake(1440, 816));
    // Frames are fractions of the visible size, 1440 by 816, and are not clamped to it. Main's 0.5
    // by 0.5 stands for 720 by 408 points, and Notes starts at -0.1, which is 144 points beyond
    // the left edge.
    std::vector<DesktopSnapshot::Window> expected = {
        {identity(main), CGRectMake(0.1, 0.125, 0.5, 0.5), false},
        {identity(notes), CGRectMake(-0.1, 0, 0.2, 0.25), true},
        {identity(photo), CGRectMake(200.0 / 1440, 276.0 / 816, 400.0 / 1440, 300.0 / 816), false},
    };
    // A capture lists its windows by ascending window ID. Sorting the expected list the same way
    // keeps the test independent of the order in which the windows were created.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.identity.windowID < b.identity.windowID; });
    EXPECT_EQ(snapshot.windows, expected);

    // The second desktop of the display is index 1 among its regular desktops.
    EXPECT_EQ(capture("A2").origin, (DesktopOrigin{"DISPLAY-A", "A2", 1}));
}

TEST_F(SkyLightSpaceContinuitySystem, CaptureRefusesWhatIsNoRegularDesktop) {
    // Remembers where the call log stands, so that the loop below inspects only the calls made by
    // the two refused captures. Both refusals have to be decided from the topology alone, before
    // the cost of reading windows.
    auto calls = machine->skyLight().callLog().size();
    EXPECT_EQ(captureError("A-FULL"), SpaceContinuityError::unsupportedSpace("A-FULL"));
    EXPECT_EQ(captureError("NOWHERE"), SpaceContinuityError::spaceUnavailable("NOWHERE"));
    // No window was read.
    for (std::size_t i = calls; i < machine->skyLight().callLog().size(); ++i) {
        EXPECT_EQ(machine->skyLight().callLog()[i].find("Window"), std::string::npos)
            << machine->skyLight().callLog()[i];
    }
}

TEST_F(SkyLightSpaceContinuitySystem, DecorationWindowsAreLeftOut) {
    auto viewer = pidOf("com.example.viewer");
    auto photo = windowTitled("Photo");
    // The viewer's only window there becomes a floating panel, no user window of its process.
    machine->setWindowLevel(photo, kCGFloatingWindowLevel);
    machine->setWindowTagsOverride(photo, 0x1, 0);
    // The second kind of decoration is a child window. It has an ordinary level and title, and
    // being attached to Main is what keeps it out of the capture.
    auto sheet = machine->createWindow(
        pidOf("com.example.editor"), Simulator::WindowSpec::titled("Sheet", CGRectMake(300, 300, 200, 100)));
    machine->setWindowParent(sheet, windowTitled("Main"));

    // The space after the pid and the bracket after the window ID end the numbers, so pid 12
    // cannot match a line about pid 123. The brackets also demand that Photo is the only window
    // listed for this process.
    auto ignoredLine = std::vector<std::string>{"[SpaceContinuity] ignored decoration windows",
                                                "pid: " + std::to_string(viewer) + " ",
                                                "windowIDs: [" + std::to_string(photo) + "]"};
    auto before = linesWith({ignoredLine[0], ignoredLine[1], ignoredLine[2]}).size();
    auto snapshot = capture("A1");
    std::vector<CGWindowID> windows;
    for (const auto& window : snapshot.windows) {
        windows.push_back(window.identity.windowID);
    }
    // Exactly Main and Notes remain, in ascending ID order. This is also the check that the sheet
    // was dropped, since the log line looked for here concerns the viewer's process only.
    EXPECT_EQ(windows, (std::vector<CGWindowID>{std::min(windowTitled("Main"), windowTitled("Notes")),
                                                std::max(windowTitled("Main"), windowTitled("Notes"))}));
    auto ignored = linesWith({ignoredLine[0], ignoredLine[1], ignoredLine[2]});
    ASSERT_EQ(ignored.size(), before + 1);
    EXPECT_TRUE(atLevel(ignored.back(), "DEBUG"));
}

// No windows is a valid result and not an error, and the completion line is still written with a
// count of 0.
TEST_F(SkyLightSpaceContinuitySystem, AnEmptyDesktopIsCapturedWithNoWindows) {
    auto snapshot = capture("A2");
    EXPECT_TRUE(snapshot.windows.empty());
    auto completed = linesWith({"[SpaceContinuity] desktop capture completed", "spaceUUID: A2 "});
    ASSERT_FALSE(completed.empty());
    EXPECT_NE(completed.back().find(" windowCount: 0"), std::string::npos) << completed.back();
}

// The first Space read of the capture is Main's (the editor's first window); a query result is copied once a
// process's windows are known and before any of them is checked.
TEST_F(SkyLightSpaceContinuitySystem, AWindowThatClosesDuringTheCaptureIsSkipped) {
    auto notes = windowTitled("Notes");
    auto skippedLine = "windowID: " + std::to_string(notes) + " ";
    auto before = linesWith({"[SpaceContinuity] window disappeared during capture", skippedLine}).size();
    // Notes is already known to the capture when this fires during the read for Main, so its own
    // checks find it gone. A vanished window costs only its own entry: two of the three remain and
    // the capture succeeds.
    machine->skyLight().runAtNextCall("SLSCopySpacesForWindows", [&] { machine->closeWindow(notes); });
    auto snapshot = capture("A1");
    EXPECT_EQ(snapshot.windows.size(), 2u);
    for (const auto& window : snapshot.windows) {
        EXPECT_NE(window.identity.windowID, notes);
    }
    auto skipped = linesWith({"[SpaceContinuity] window disappeared during capture", skippedLine});
    ASSERT_EQ(skipped.size(), before + 1);
    EXPECT_TRUE(atLevel(skipped.back(), "DEBUG"));
}

// Unlike a closed window, a moved one still exists, so leaving it out would give a wrong picture
// of the desktop. The whole capture fails instead, and the error names the window.
TEST_F(SkyLightSpaceContinuitySystem, AWindowMovedDuringTheCaptureFailsIt) {
    auto main = windowTitled("Main");
    auto movedLine = "windowID: " + std::to_string(main) + " ";
    auto before = linesWith({"[SpaceContinuity] window membership changed during capture", movedLine}).size();
    // Main has been listed for A1 by now but its Spaces have not been checked. The later check
    // finds A2, which is why the log line pairs A1 as expected with A2 as actual.
    machine->skyLight().runAtNextCall("SLSWindowQueryResultCopyWindows",
                                      [&] { machine->moveWindowsToSpace({main}, spaceID("A2")); });
    EXPECT_EQ(captureError("A1"), SpaceContinuityError::windowMembershipChanged(main));
    auto lines = linesWith({"[SpaceContinuity] window membership changed during capture", movedLine});
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().find("expectedSpaceID: " + std::to_string(spaceID("A1")) + " actualSpaceIDs: [" +
                                std::to_string(spaceID("A2")) + "]"),
              std::string::npos)
        << lines.back();
}

// A failed read must not pass for an empty list or a closed window. Either mistake would produce a
// capture that looks complete but lacks windows.
TEST_F(SkyLightSpaceContinuitySystem, UnreadableListsFailTheCapture) {
    struct Case {
        const char* failing;
        SpaceContinuityError error;
        const char* line;
    };
    // The failure armed for the Space read hits the first such read of the capture. Windows are
    // taken in ascending ID order, so the error has to name the lower ID.
    auto first = std::min(windowTitled("Main"), windowTitled("Notes"));
    std::vector<Case> cases = {
        {"SLSCopyWindowsWithOptionsAndTags", SpaceContinuityError::windowInventoryUnavailable(),
         "[SpaceContinuity] Space window inventory unavailable"},
        {"SLSGetConnectionIDForPSN", SpaceContinuityError::windowInventoryUnavailable(),
         "[SpaceContinuity] process window inventory unavailable"},
        {"SLSCopySpacesForWindows", SpaceContinuityError::windowUnavailable(first),
         "[SpaceContinuity] window attributes unavailable"},
    };
    for (const auto& entry : cases) {
        auto before = linesWith({entry.line}).size();
        // The failure applies to one call only, so each case starts with working reads and the
        // capture after the loop can succeed.
        machine->skyLight().failNextCall(entry.failing);
        EXPECT_EQ(captureError("A1"), entry.error) << entry.failing;
        auto lines = linesWith({entry.line});
        ASSERT_EQ(lines.size(), before + 1) << entry.failing;
        EXPECT_TRUE(atLevel(lines.back(), "WARNING"));
    }
    // Nothing is left over: the next capture succeeds.
    EXPECT_EQ(capture("A1").windows.size(), 3u);
}

// The new process has the same pid, so comparing pids alone would not notice the change. The
// capture fails as a whole here, where a single window closing would merely be skipped.
TEST_F(SkyLightSpaceContinuitySystem, APidTakenByANewProcessDuringTheCaptureFailsIt) {
    auto editor = pidOf("com.example.editor");
    machine->skyLight().runAtNextCall("SLSGetWindowBounds", [&] {
        machine->killProcess(editor);
        Simulator::ProcessSpec spec;
        spec.name = "reborn";
        spec.pid = editor;
        machine->startProcess(spec);
    });
    EXPECT_EQ(captureError("A1"), SpaceContinuityError::windowInventoryUnavailable());
}

// A capture compares the topology before and after reading the windows. The changes concern the
// second display although A1 is on the first, so a change elsewhere is enough to fail it.
TEST_F(SkyLightSpaceContinuitySystem, TopologyChangesBetweenTheSnapshotsFailTheCapture) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
    };
    Simulator::DisplayID third = 0;
    // Read before any case runs, so that the undo step of the switch can return to the desktop
    // that was showing.
    auto shown = machine->currentSpace(2);
    std::vector<Case> cases = {
        {"display connected", [&] { third = connectThird(); }, [&] { machine->disconnectDisplay(third); }},
        {"desktop switched", [&] { machine->showSpace(machine->spaces(2)[1].id); },
         [&] { machine->showSpace(*shown); }},
        {"desktop added", [&] { machine->addSpace(2); }, [] {}},
    };
    // A1 holds three windows, so the third bounds read belongs to the last of them. Adding a
    // desktop leaves the generation unchanged, which means comparing generations alone would miss
    // the last case; the Spaces have to be compared too. That case needs no undo because nothing
    // runs after it.
    for (const auto& entry : cases) {
        auto before = linesWith({"[SpaceContinuity] topology changed during desktop capture"}).size();
        // After every window was read.
        atCall("SLSGetWindowBounds", 3, entry.change);
        EXPECT_EQ(captureError("A1"), SpaceContinuityError::inconsistentSnapshot()) << entry.name;
        auto lines = linesWith({"[SpaceContinuity] topology changed during desktop capture"});
        ASSERT_EQ(lines.size(), before + 1) << entry.name;
        EXPECT_NE(lines.back().find("spaceUUID: A1 beforeGeneration: "), std::string::npos) << lines.back();
        entry.undo();
    }
}

// MARK: - Window membership

TEST_F(SkyLightSpaceContinuitySystem, MembershipTable) {
    auto main = windowTitled("Main");
    auto notes = windowTitled("Notes");
    auto photo = windowTitled("Photo");
    auto viewer = pidOf("com.example.viewer");
    using Spaces = std::optional<std::set<std::uint64_t>>;
    // Two results are easy to confuse: an empty set means that the window exists but is on no
    // desktop, while `nullopt` means that it is gone. For failures only the presence of `error`
    // matters, since the loop builds the expected error from the identity it passed.
    struct Case {
        const char* name;
        std::function<SpaceContinuityWindowIdentity()> arrange;
        Spaces spaces;
        std::optional<SpaceContinuityError> error;
    };
    // Reuses the window ID for a window of the viewer, so the ID still resolves but its owner is
    // different.
    auto handOver = [&](Simulator::WindowID window) {
        machine->closeWindow(window);
        auto spec = Simulator::WindowSpec::titled("Taken", CGRectMake(0, 100, 100, 100));
        spec.id = window;
        machine->createWindow(viewer, spec);
    };
    // The cases run in order on one machine and are not undone, so their order matters. Notes, for
    // example, has to survive the case without desktops because a later case closes it, and Main
    // is handed over only after the cases that need its real owner.
    std::vector<Case> cases = {
        {"one desktop", [&] { return identity(main); }, std::set<std::uint64_t>{spaceID("A1")}, std::nullopt},
        {"several desktops",
         [&] {
             machine->setWindowSpaces(notes, {spaceID("A1"), spaceID("A2"), spaceID("A-FULL")});
             return identity(notes);
         },
         std::set<std::uint64_t>{spaceID("A1"), spaceID("A2"), spaceID("A-FULL")}, std::nullopt},
        {"no desktop",
         [&] {
             machine->setWindowSpaces(notes, {});
             return identity(notes);
         },
         std::set<std::uint64_t>{}, std::nullopt},
        {"closed before",
         [&] {
             // The identity is taken while the window is still open, as a caller would hold it
             // from an earlier read.
             auto gone = identity(photo);
             machine->closeWindow(photo);
             return gone;
         },
         std::nullopt, std::nullopt},
        {"another launch of the owner",
         [&] {
             auto earlier = identity(main);
             // A difference of 0.000001 is already another launch, so the dates must be compared
             // without rounding or tolerance.
             earlier.processLaunchDate = earlier.processLaunchDate - 0.000001;
             return earlier;
         },
         std::nullopt, SpaceContinuityError::windowIdentityChanged({})},
        {"closed while its desktops were read",
         [&] {
             auto window = identity(notes);
             // The hooks are nested so that the owner check before the Space read still succeeds.
             // Reaching the Space read arms the inner hook, which closes the window at the next
             // owner check, the one after it. `id` is captured by value because `window` no longer
             // exists when the hooks run.
             machine->skyLight().runAtNextCall("SLSCopySpacesForWindows", [&, id = window.windowID] {
                 machine->skyLight().runAtNextCall("SLSGetWindowOwner",
                                                   [&, id] { machine->closeWindow(id); });
             });
             return window;
         },
         std::nullopt, std::nullopt},
        {"handed to another process while its desktops were read",
         [&] {
             auto window = identity(main);
             // Same timing as above, but the ID is taken over and not freed. The second owner
             // check finds a window, so the answer is an identity error and not `nullopt`.
             machine->skyLight().runAtNextCall("SLSCopySpacesForWindows", [&, id = window.windowID] {
                 machine->skyLight().runAtNextCall("SLSGetWindowOwner", [&, id] { handOver(id); });
             });
             return window;
         },
         std::nullopt, SpaceContinuityError::windowIdentityChanged({})},
        {"owned by another process by now",
         [&] {
             // Built by hand because the parts do not belong together: the viewer's pid is paired
             // with the start date of the editor, which must still be running for that date to be
             // read.
             return SpaceContinuityWindowIdentity{
                 windowTitled("External"), viewer,
                 *WindowTools::processStartDate(pidOf("com.example.editor"))};
         },
         std::nullopt, SpaceContinuityError::windowIdentityChanged({})},
    };
    for (const auto& entry : cases) {
        auto window = entry.arrange();
        std::optional<SpaceContinuityError> error;
        Spaces spaces;
        try {
            spaces = system->windowSpaceIDs(window);
        } catch (const SpaceContinuityError& failure) {
            error = failure;
        }
        if (entry.error) {
            // The identity comes back exactly as it was passed.
            EXPECT_EQ(error, SpaceContinuityError::windowIdentityChanged(window)) << entry.name;
        } else {
            // The description is only evaluated when the expectation fails, and `error` holds a
            // value in that case.
            EXPECT_FALSE(error) << entry.name << ": " << error->description();
            EXPECT_EQ(spaces, entry.spaces) << entry.name;
        }
    }
}

// The same failure is provoked twice, outside and inside a logged operation. The error stays the
// same, while the log line carries `nil` the first time and the operation's identifier the second.
TEST_F(SkyLightSpaceContinuitySystem, UnreadableMembershipIsReportedWithTheOperationsIdentifier) {
    auto main = identity(windowTitled("Main"));
    auto before = linesWith({"[SpaceContinuity] window membership unavailable"}).size();
    machine->skyLight().failNextCall("SLSCopySpacesForWindows");
    try {
        system->windowSpaceIDs(main);
        ADD_FAILURE() << "no error";
    } catch (const SpaceContinuityError& error) {
        EXPECT_EQ(error, SpaceContinuityError::windowUnavailable(main.windowID));
    }
    run([&]() -> Task<void> {
        // `windowSpaceIDs` is not handed an identifier; its log line picks up the one of the
        // operation that surrounds the call.
        co_await SpaceContinuityLog::withOperation("captureDesktop", "spaceUUID=A1", [&]() -> Task<void> {
            machine->skyLight().failNextCall("SLSCopySpacesForWindows");
            EXPECT_THROW(system->windowSpaceIDs(main), SpaceContinuityError);
            co_return;
        });
    });
    auto lines = linesWith({"[SpaceContinuity] window membership unavailable"});
    // With exactly two new lines, index `before` is the one from outside the operation and `before
    // + 1` the one from inside. The indexing below depends on this check.
    ASSERT_EQ(lines.size(), before + 2);
    auto suffix = " windowID: " + std::to_string(main.windowID) + " pid: " + std::to_string(main.ownerPID);
    EXPECT_EQ(message(lines[before]),
              "[SpaceContinuity] window membership unavailable operationID: nil" + suffix);
    // The identifier differs from run to run, so the test only requires that it parses as a UUID.
    EXPECT_TRUE(Foundation::UUID::fromString(valueAfter(lines[before + 1], "operationID:")))
        << lines[before + 1];
    EXPECT_TRUE(atLevel(lines[before + 1], "WARNING"));
}

} // namespace SkyLightSpaceContinuitySystemTests
