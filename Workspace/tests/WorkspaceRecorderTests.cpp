/*
 * Drives the recorder that turns the live windows of chosen desktops into workspace profiles, and
 * checks the outcome in the returned values, the store, the window registry, the layout provider's
 * request list and the log. Most tests follow one path: look up windows by title in a simulated
 * machine, set what the provider or templates will answer, run a recording to its end, then find
 * recorded windows again through the map from snapshot identifier to window number. Some tests
 * hand the recorder an edited poll result, others use the entries that poll and save by
 * themselves. Re-recording tests must put an edited profile into the store first, because the
 * recorder is given only its identifier. Concurrency tests use the provider's hook before a layout
 * answer to make something happen while a recording is suspended.
 */
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Workspace/Recorder/RecordedWindowFrame.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"
#include "Workspace/tests/RecorderTesting.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace WorkspaceRecorderTests {

using namespace RecorderTesting;
using Policy = AppTemplate::ArgumentPolicy;
using Recording = WorkspaceRecorder::Recording;
using Kind = WorkspaceRecordUpdateResult::Kind;

// The fixture has the same name as the class under test, so inside this namespace the real
// recorder has to be written as Workspace::WorkspaceRecorder. Its helpers form two groups: polled
// and record feed makeProfile a request that a test may alter, while recordNew and rerecord go
// through the entries that poll and save on their own.
class WorkspaceRecorder : public RecorderMac {
public:

    // The live window's desktop becomes a full-screen Space of its own, as when the user chose full screen.
    void enterFullScreen(const std::string& title) {
        auto element = windowElement(title);
        TestRuntime::run([element]() -> Task<void> {
            AXUIElementSetAttributeValue(element, "AXFullScreen", std::make_shared<const CFValue>(true));
            // The Space identifier is looked up straight after this helper returns, so the two
            // seconds let the change to full screen finish first.
            co_await Concurrency::sleep(Concurrency::seconds(2));
        });
    }
    // Polls afresh on every call, so after enterFullScreen it gives the identifier of the new
    // Space and not the desktop the window left. The optional is dereferenced unchecked: the
    // window must be on a Space.
    std::string spaceOf(const std::string& title) {
        auto windows = poll().windows;
        return *live(windows, windowNumber(title)).spaceUUID;
    }
    // The Space must exist, since the result is dereferenced unchecked. The location comes back by
    // value, so a test can change its display before recording it.
    WorkspaceDesktopLocation located(const std::string& spaceUUID) { return *locateDesktop(spaceUUID); }

    // Both arguments are taken by value and only these copies are moved on, so a test can keep its
    // request, change one field and record again.
    std::optional<Recording> record(std::vector<WorkspaceDesktopLocation> targets,
                                    Workspace::WorkspaceRecorder::ProfileRecording request) {
        return await(recorder->makeProfile(std::move(targets), std::move(request)));
    }
    // Windows and layout error come from the same poll, as makeProfile expects the caller to hand
    // over both. The remaining fields keep their defaults until a test sets them.
    Workspace::WorkspaceRecorder::ProfileRecording polled(bool includeMinimized = false) {
        auto fresh = poll();
        Workspace::WorkspaceRecorder::ProfileRecording request;
        request.liveWindows = fresh.windows;
        request.layoutError = fresh.layoutError;
        request.includeMinimized = includeMinimized;
        return request;
    }
    // The fixed name "Work" and symbol "star" are what later assertions look for, in the saved
    // profile and in the text of the refusal alert.
    std::optional<WorkspaceProfile> recordNew(std::vector<std::string> spaceUUIDs,
                                              WorkspaceRestoreMode mode = WorkspaceRestoreMode::partial) {
        return await(recorder->recordProfile(std::move(spaceUUIDs), "Work", std::string("star"), std::nullopt, mode));
    }
    // Only the identifier of the saved profile is passed on, so edits made to the local copy count
    // only after replaceStored. Without a resolution, conflicting open arguments are reported back
    // instead of being settled; true keeps the saved ones and false the captured ones.
    WorkspaceRecordUpdateResult rerecord(const WorkspaceProfile& saved, std::vector<std::string> spaceUUIDs,
                                         std::optional<bool> resolution = std::nullopt) {
        return await(recorder->recordUpdate(std::move(spaceUUIDs), "Renamed", std::nullopt, std::nullopt, saved.id,
                                            resolution));
    }
    // Swaps in the profile with the same identifier and writes the whole list back, keeping its
    // order. A profile that is not stored yet is not added.
    void replaceStored(const WorkspaceProfile& profile) {
        auto profiles = store->profiles();
        for (auto& stored : profiles) {
            if (stored.id == profile.id) {
                stored = profile;
            }
        }
        store->setProfiles(profiles, true);
    }
    // Returns the first match in binding order, or null when the application has no window. The
    // pointer leads into the given profile, so that profile must outlive it and its windows must
    // not be reallocated meanwhile.
    static const AXWindowSnapshot* windowOf(const WorkspaceProfile& profile, const std::string& bundleIdentifier) {
        for (const auto& binding : profile.bindings) {
            for (const auto& window : binding.windows) {
                if (window.bundleIdentifier() == bundleIdentifier) {
                    return &window;
                }
            }
        }
        return nullptr;
    }
    // The flag is set along with the list because the tests compare whole argument values, not
    // just the strings.
    static AppOpenNewWindowArgs argsOf(std::vector<std::string> args) {
        AppOpenNewWindowArgs openArgs;
        openArgs.enableArg = true;
        openArgs.args = std::move(args);
        return openArgs;
    }
    // Prints one address per window, made from its window number.
    static constexpr const char* addressByWindowScript =
        R"SH(printf '["https://example.com/%s"]' "$(printf '%s' {{windowInfo}} | sed -n 's/.*"windowID":\([0-9]*\).*/\1/p')")SH";
};

// The stored frame is compared exactly because it is made of whole points, the normalised one with
// a tolerance because quotients such as 25 / 875 have no exact binary form.
TEST(RecordedWindowFrame, IsIntegralAndDividedByTheVisibleSizeAlone) {
    // Fills in the visible frame, which the cases vary, and a placeholder identifier; everything
    // else stays at its default.
    auto display = [](CGRect visible) {
        WorkspaceDisplaySnapshot snapshot;
        snapshot.displayIdentifier = "D";
        snapshot.visibleFrame = visible;
        return snapshot;
    };
    // The live and visible rectangles are the input, the other two the expected result. The name
    // is printed with a failing check, as all cases share the same assertions.
    struct Case {
        const char* name;
        CGRect live;
        CGRect visible;
        CGRect frame;
        CGRect normalized;
    };
    // In the widening case x runs from 10.5 to 110.7, which grows to 10 and 111 and so gives a
    // width of 101; y runs from 20.25 to 70.75, giving 20 and a height of 51. In the origin case
    // 720 / 1440 is 0.5 although the display starts at 1440: nothing is subtracted. A visible size
    // of zero or less in one direction makes the whole normalised frame zero, so no division by it
    // takes place.
    std::vector<Case> cases{
        {"whole points", CGRectMake(0, 25, 720, 450), CGRectMake(0, 25, 1440, 875), CGRectMake(0, 25, 720, 450),
         CGRectMake(0, 25.0 / 875, 0.5, 450.0 / 875)},
        {"the display's origin plays no part", CGRectMake(720, 0, 720, 875), CGRectMake(1440, 0, 1440, 875),
         CGRectMake(720, 0, 720, 875), CGRectMake(0.5, 0, 0.5, 1)},
        {"fractions widen outwards", CGRectMake(10.5, 20.25, 100.2, 50.5), CGRectMake(0, 0, 1000, 1000),
         CGRectMake(10, 20, 101, 51), CGRectMake(0.01, 0.02, 0.101, 0.051)},
        {"a negative width is standardised first", CGRectMake(300, 0, -100, 100), CGRectMake(0, 0, 1000, 1000),
         CGRectMake(200, 0, 100, 100), CGRectMake(0.2, 0, 0.1, 0.1)},
        {"no visible width", CGRectMake(0, 0, 100, 100), CGRectMake(0, 0, 0, 875), CGRectMake(0, 0, 100, 100),
         CGRectZero},
        {"a negative visible height", CGRectMake(0, 0, 100, 100), CGRectMake(0, 0, 100, -5),
         CGRectMake(0, 0, 100, 100), CGRectZero},
    };
    for (const auto& test : cases) {
        auto recorded = RecordedWindowFrame::of(test.live, display(test.visible));
        EXPECT_TRUE(CGRectEqualToRect(recorded.frame, test.frame)) << test.name;
        EXPECT_NEAR(recorded.normalizedFrame.origin.x, test.normalized.origin.x, 1e-12) << test.name;
        EXPECT_NEAR(recorded.normalizedFrame.origin.y, test.normalized.origin.y, 1e-12) << test.name;
        EXPECT_NEAR(recorded.normalizedFrame.size.width, test.normalized.size.width, 1e-12) << test.name;
        EXPECT_NEAR(recorded.normalizedFrame.size.height, test.normalized.size.height, 1e-12) << test.name;
    }
}

// MARK: - The core recording

// A2 on display A and B1 on display B: the visible windows of other applications, in the poll's order, each
// with its desktop's display, stored frames, the companion's floating flag and the layout text of its desktop.
TEST_F(WorkspaceRecorder, RecordsChosenDesktopsAsLayouts) {
    auto editorA2 = windowNumber("Editor A2");
    auto viewerA2 = windowNumber("Viewer A2");
    // Only one of the two windows on A2 floats, so the loop further down sees both values of the
    // flag.
    provider->floatingWindows = {viewerA2};
    provider->layoutTextBySpace["A2"] = R"({"layout":"bsp"})";
    // The second argument lists snapshot identifiers the recording may not use; here it is empty.
    auto captured = await(recorder->captureLayouts(listOf<std::string>("A2", "B1"), {}));
    ASSERT_TRUE(captured);
    ASSERT_EQ(captured->bindings.size(), 2u);
    const auto& a2 = captured->bindings[0];
    const auto& b1 = captured->bindings[1];
    EXPECT_EQ(a2.displaySnapshot.displayIdentifier, "DISPLAY-A");
    EXPECT_EQ(b1.displaySnapshot.displayIdentifier, "DISPLAY-B");
    auto numbersA2 = windowNumbers(a2, captured->mappingsBySnapshotUUID);
    // The expected order is read from a poll instead of being written out, because the rule is
    // that a binding keeps the poll's order, whatever that order is.
    std::vector<CGWindowID> expectedA2;
    for (const auto& live : poll().windows) {
        if (live.windowID == editorA2 || live.windowID == viewerA2) {
            expectedA2.push_back(live.windowID);
        }
    }
    EXPECT_EQ(numbersA2, expectedA2);
    EXPECT_EQ(windowNumbers(b1, captured->mappingsBySnapshotUUID),
              std::vector<CGWindowID>{windowNumber("Editor B1")});
    // Two windows on A2 and one on B1: the map spans the whole recording and is not kept per
    // binding.
    EXPECT_EQ(captured->mappingsBySnapshotUUID.size(), 3u);
    EXPECT_EQ(a2.layoutSnapshot, std::optional<std::string>(R"({"layout":"bsp"})"));
    // A desktop for which the provider has no text is stored without a layout, which differs from
    // storing an empty one.
    EXPECT_EQ(b1.layoutSnapshot, std::nullopt);

    auto windows = poll().windows;
    for (const auto& binding : captured->bindings) {
        for (const auto& recorded : binding.windows) {
            // The recorded identifier leads to the window number and that to the live window,
            // which supplies the frame to compare with. The expected frames come from the same
            // function the first test pins down with fixed numbers.
            const auto& source = live(windows, captured->mappingsBySnapshotUUID.at(recorded.uuid));
            auto frames = RecordedWindowFrame::of(source.snapshot.frame, binding.displaySnapshot);
            EXPECT_TRUE(CGRectEqualToRect(recorded.frame, frames.frame));
            EXPECT_TRUE(CGRectEqualToRect(recorded.normalizedFrame, frames.normalizedFrame));
            EXPECT_EQ(recorded.display, binding.displaySnapshot);
            EXPECT_EQ(recorded.isFloating, source.windowID == viewerA2);
        }
    }
    // Display B's visible frame starts 1440 points to the right; the recorded frame is relative to it.
    EXPECT_NEAR(b1.windows[0].normalizedFrame->origin.x, 100.0 / 1920, 1e-12);

    // The companion learns which recorded window each visible live window became; B1's request comes second.
    ASSERT_EQ(provider->layoutRequests.size(), 2u);
    EXPECT_EQ(provider->layoutRequests[0].first, "A2");
    // Turns the result's map round for A2: the recording goes from identifier to window number,
    // the provider is handed window number to identifier.
    std::map<CGWindowID, Foundation::UUID> expectedMap;
    for (const auto& recorded : a2.windows) {
        expectedMap[captured->mappingsBySnapshotUUID.at(recorded.uuid)] = recorded.uuid;
    }
    EXPECT_EQ(provider->layoutRequests[0].second, expectedMap);
    EXPECT_EQ(provider->layoutRequests[1].first, "B1");
}

// Without the companion, the standalone provider: the same windows, with no layout text and none floating.
TEST_F(WorkspaceRecorder, TheStandaloneProviderRecordsWithoutCompanionState) {
    // The provider has to be taken away before the capture starts, since the capture reads its
    // layout and floating flags from whichever provider is in place.
    WorkspaceEnvironment::setProvider(nullptr);
    auto captured = await(recorder->captureLayouts(listOf<std::string>("A2"), {}));
    ASSERT_TRUE(captured);
    ASSERT_EQ(captured->bindings.size(), 1u);
    const auto& a2 = captured->bindings[0];
    EXPECT_EQ(windowNumbers(a2, captured->mappingsBySnapshotUUID).size(), 2u);
    EXPECT_EQ(a2.layoutSnapshot, std::nullopt);
    for (const auto& recorded : a2.windows) {
        EXPECT_FALSE(recorded.isFloating);
    }
}

// Runs one row per way to fail and expects two things of it: no recording at all, even when some
// of the targets were good, and exactly one more log line with the given text.
TEST_F(WorkspaceRecorder, FailuresEndTheWholeRecordingWithTheirLine) {
    struct Case {
        const char* name;
        // A function and not a list, so that the desktops are looked up when the row runs, after
        // its poll.
        std::function<std::vector<WorkspaceDesktopLocation>(WorkspaceRecorder&)> targets;
        std::function<void(Workspace::WorkspaceRecorder::ProfileRecording&)> change;
        const char* line;
    };
    // For the rows whose fault lies in the targets, so the request stays as polled.
    auto none = [](Workspace::WorkspaceRecorder::ProfileRecording&) {};
    // In the duplicate row B1 stands between the two A2 entries, so comparing neighbours would not
    // be enough to find the repeat. The rows for a bad target use an otherwise good request, and
    // the layout error row a good target, so that one cause at a time is tested.
    std::vector<Case> cases{
        {"no target", [](WorkspaceRecorder&) { return std::vector<WorkspaceDesktopLocation>{}; }, none,
         "Workspace record skipped: no space selected"},
        {"one Space twice",
         [](WorkspaceRecorder& test) { return listOf<WorkspaceDesktopLocation>(test.located("A2"), test.located("B1"),
                                                                               test.located("A2")); },
         none, "Workspace record failed: the same desktop was selected more than once"},
        {"a display neither the screens nor the windows know",
         [](WorkspaceRecorder& test) {
             auto target = test.located("A2");
             // Only the display identifier changes. The Space itself still exists, so what fails
             // is the search for the display.
             target.display.displayIdentifier = "DISPLAY-GONE";
             return listOf<WorkspaceDesktopLocation>(target);
         },
         none, "Workspace record failed: display is missing DISPLAY-GONE"},
        {"a full-screen Space without a window",
         [](WorkspaceRecorder& test) { return listOf<WorkspaceDesktopLocation>(test.located("A-FULL")); }, none,
         "Workspace record failed: fullscreen space has no recordable windows A-FULL"},
        {"the poll's layout error",
         [](WorkspaceRecorder& test) { return listOf<WorkspaceDesktopLocation>(test.located("A2")); },
         [](Workspace::WorkspaceRecorder::ProfileRecording& request) {
             request.layoutError = std::make_exception_ptr(std::runtime_error("companion gone"));
         },
         "Workspace layout capture failed companion gone"},
    };
    for (auto& test : cases) {
        // A fresh request per row keeps the change of one row from reaching the next.
        auto request = polled();
        test.change(request);
        // Counted after the poll and right before recording, so that the difference of one belongs
        // to this recording alone.
        auto before = logged(test.line);
        EXPECT_EQ(record(test.targets(*this), request), std::nullopt) << test.name;
        EXPECT_EQ(logged(test.line), before + 1) << test.name;
    }

    // A layout capture that throws fails it too.
    provider->beforeLayoutAnswer = [](const std::string&) -> Task<void> {
        // The co_return after the throw makes this lambda a coroutine. The exception is then
        // stored in the task and comes out where the recorder awaits it, as it would from a real
        // provider, instead of at the call.
        throw std::runtime_error("layout refused");
        co_return;
    };
    auto refusedBefore = logged("Workspace layout capture failed layout refused");
    EXPECT_EQ(record(listOf<WorkspaceDesktopLocation>(located("A2")), polled()), std::nullopt);
    EXPECT_EQ(logged("Workspace layout capture failed layout refused"), refusedBefore + 1);
}

// The viewer on A2 is made to look like a copy of the companion that reports no bundle identifier.
// The recorder has to read the identifier from the bundle itself to leave the window out.
TEST_F(WorkspaceRecorder, NeverRecordsTheCompanionOrThisProgramAlsoWhenOnlyTheirBundleNamesThem) {
    Simulator::ApplicationSpec spec;
    spec.bundleIdentifier = "com.quorvane.Vantrel";
    spec.name = "Vantrel Copy";
    auto companionBundle = machine->installApplication(spec);
    auto request = polled();
    auto viewerA2 = windowNumber("Viewer A2");
    for (auto& live : request.liveWindows) {
        if (live.windowID == viewerA2) {
            // With the identifier cleared, the bundle location is the remaining link to the
            // companion, which is what this test is about.
            live.snapshot.appInfo.bundleIdentifier.clear();
            live.snapshot.appInfo.bundleURL = companionBundle;
        }
    }
    // A2 holds an editor and a viewer that would normally both be recorded; the editor alone must
    // be left, and the recording must still succeed.
    auto recorded = record(listOf<WorkspaceDesktopLocation>(located("A2")), request);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(windowNumbers(recorded->profile.bindings[0], recorded->mappingsBySnapshotUUID),
              std::vector<CGWindowID>{windowNumber("Editor A2")});
}

// A display that went away is still recorded from its windows; snapshot identifiers never repeat in a recording
// nor take an excluded one, and the map names the identifiers as recorded.
TEST_F(WorkspaceRecorder, KeepsADisplayOnlyTheWindowsReportAndReplacesTakenIdentifiers) {
    auto request = polled();
    auto gone = WorkspaceTesting::display("DISPLAY-GONE", CGRectMake(4000, 0, 1000, 800));
    auto editorA2 = windowNumber("Editor A2");
    auto viewerA2 = windowNumber("Viewer A2");
    // Default construction is relied on to give a different identifier each time; if these two
    // were equal, the checks below would say nothing.
    Foundation::UUID shared;
    Foundation::UUID excluded;
    for (auto& live : request.liveWindows) {
        if (live.windowID == editorA2 || live.windowID == viewerA2) {
            // Both windows get the same identifier and report the display that is gone. The
            // recorder can learn about that display from these snapshots, as the screens do not
            // list it.
            live.snapshot.display = gone;
            live.snapshot.uuid = shared;
        }
        if (live.windowID == windowNumber("Editor B1")) {
            live.snapshot.uuid = excluded;
        }
    }
    // Editor B1 carries this very identifier in the poll, so it has to be recorded under a new
    // one.
    request.excludingSnapshotUUIDs = {excluded};
    auto target = located("A2");
    // The target must name the same display as the windows do, as the located desktop still points
    // to the connected one.
    target.display = gone;
    auto recorded = record(listOf<WorkspaceDesktopLocation>(target, located("B1")), request);
    ASSERT_TRUE(recorded);
    const auto& onGone = recorded->profile.bindings[0];
    EXPECT_EQ(onGone.displaySnapshot, gone);
    ASSERT_EQ(onGone.windows.size(), 2u);
    // The first window in order keeps the shared identifier and the second gets a new one, so a
    // clash costs no window its place.
    EXPECT_EQ(onGone.windows[0].uuid, shared);
    EXPECT_NE(onGone.windows[1].uuid, shared);
    EXPECT_NE(recorded->profile.bindings[1].windows[0].uuid, excluded);
    std::set<Foundation::UUID> recordedUUIDs;
    for (const auto& window : recorded->profile.allWindows()) {
        recordedUUIDs.insert(window.uuid);
        EXPECT_TRUE(recorded->mappingsBySnapshotUUID.contains(window.uuid));
    }
    // Two windows from the missing display and one from B1. The set would be smaller if an
    // identifier were used twice.
    EXPECT_EQ(recordedUUIDs.size(), 3u);
    EXPECT_EQ(recorded->mappingsBySnapshotUUID.at(onGone.windows[1].uuid),
              windowNumbers(onGone, recorded->mappingsBySnapshotUUID)[1]);
    // Binding and profile settings as every recording leaves them.
    EXPECT_EQ(recorded->profile.restoreMode, WorkspaceRestoreMode::partial);
    EXPECT_TRUE(recorded->profile.launchMissingWindows);
    EXPECT_EQ(recorded->profile.focusWindowID, std::nullopt);
    EXPECT_EQ(recorded->profile.restoreOnDisplayConnection, std::nullopt);
}

// A desktop without windows is a valid target as long as it is a regular one; the full-screen
// counterpart among the failures above is refused. The provider is asked with an empty map and its
// text is stored.
TEST_F(WorkspaceRecorder, AnEmptyDesktopStillAsksForItsLayout) {
    provider->layoutTextBySpace["A1"] = "{}";
    auto recorded = record(listOf<WorkspaceDesktopLocation>(located("A1")), polled());
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(recorded->profile.bindings[0].windows.empty());
    EXPECT_EQ(recorded->profile.bindings[0].layoutSnapshot, std::optional<std::string>("{}"));
    ASSERT_EQ(provider->layoutRequests.size(), 1u);
    EXPECT_TRUE(provider->layoutRequests[0].second.empty());
}

// On a full-screen desktop a window is full screen and nothing else; no layout is asked for, so a layout error
// does not matter there.
TEST_F(WorkspaceRecorder, FullScreenDesktopsSetTheirOwnFlags) {
    enterFullScreen("Editor A4");
    // Must follow the change to full screen, because the editor is then on a Space that did not
    // exist before.
    auto fullScreenSpace = spaceOf("Editor A4");
    auto editor = windowNumber("Editor A4");
    // Marked floating here, and minimised below, to show that neither state reaches the record on
    // a full-screen desktop.
    provider->floatingWindows = {editor};

    auto request = polled();
    // This error would end the recording of a regular desktop. Here it must go unnoticed, because
    // no layout is requested.
    request.layoutError = std::make_exception_ptr(std::runtime_error("companion gone"));
    for (auto& live : request.liveWindows) {
        if (live.windowID == editor) {
            live.snapshot.isMinimized = true;
        }
    }
    auto target = located(fullScreenSpace);
    EXPECT_TRUE(target.isFullScreen);
    // The only window is reported as minimised and the request leaves such windows out, so the
    // full-screen Space has nothing to record and the whole recording fails.
    EXPECT_EQ(record(listOf<WorkspaceDesktopLocation>(target), request), std::nullopt);

    // The same window now counts. The minimised state decides whether it is recorded at all, but
    // is then stored as false.
    request.includeMinimized = true;
    auto recorded = record(listOf<WorkspaceDesktopLocation>(target), request);
    ASSERT_TRUE(recorded);
    const auto& binding = recorded->profile.bindings[0];
    EXPECT_EQ(binding.layoutSnapshot, std::nullopt);
    ASSERT_EQ(binding.windows.size(), 1u);
    const auto& window = binding.windows[0];
    EXPECT_TRUE(window.isFullScreen);
    EXPECT_FALSE(window.isMinimized);
    EXPECT_FALSE(window.appHidden);
    EXPECT_FALSE(window.isFloating);
    EXPECT_TRUE(provider->layoutRequests.empty());
    // Its desktop is a full-screen desktop of display A, after the regular ones.
    auto desktop = recorded->profile.targetDesktop(binding.id);
    // The binding does not hold its desktop directly; the profile finds it from the binding's
    // identifier.
    ASSERT_TRUE(desktop);
    EXPECT_TRUE(desktop->isFullScreen);
}

TEST_F(WorkspaceRecorder, MinimisedWindowsOnADesktopStayOutOfTheLayoutMap) {
    auto minimised = windowNumber("Viewer minimised");
    // The provider calls the minimised window floating, yet the record must say otherwise.
    provider->floatingWindows = {minimised};
    auto recorded = record(listOf<WorkspaceDesktopLocation>(located("A2")), polled(true));
    ASSERT_TRUE(recorded);
    auto numbers = windowNumbers(recorded->profile.bindings[0], recorded->mappingsBySnapshotUUID);
    // The numbers run parallel to the binding's windows, so the position found here can index
    // both. When the window is missing the position equals the size, which the next check catches
    // before it is used.
    auto position = std::find(numbers.begin(), numbers.end(), minimised) - numbers.begin();
    ASSERT_LT(static_cast<std::size_t>(position), numbers.size());
    const auto& window = recorded->profile.bindings[0].windows[static_cast<std::size_t>(position)];
    EXPECT_TRUE(window.isMinimized);
    EXPECT_FALSE(window.isFloating);
    EXPECT_FALSE(provider->layoutRequests[0].second.contains(minimised));
    // Just the minimised window is left out of the map: with three recorded windows the provider
    // is told about two.
    EXPECT_EQ(provider->layoutRequests[0].second.size(), numbers.size() - 1);
}

// Captures run the template's script through the stand-in tools; the empty answer is dropped before the policy
// keeps the first. Without a template the live arguments stay.
TEST_F(WorkspaceRecorder, CapturesOpenArgumentsThroughTemplates) {
    // The editor's script answers an empty string, "a" and "b". Dropping the empty one first
    // leaves "a" and "b", of which the policy keeps "a"; in the opposite order nothing would be
    // left. The second template names an application without a window here, so the viewer has none
    // that fits.
    useTemplates(listOf<AppTemplate>(templateFor("com.example.editor", Policy::one, R"(printf '["", "a", "b"]')"),
                                     templateFor("com.example.other", Policy::many, R"(printf '["x"]')")));
    auto request = polled();
    request.capturesOpenArgs = true;
    auto viewerA2 = windowNumber("Viewer A2");
    for (auto& live : request.liveWindows) {
        if (live.windowID == viewerA2) {
            // These arguments come from the live snapshot and must survive although capturing is
            // switched on.
            live.snapshot.openArgs = argsOf(listOf<std::string>("/live.txt"));
        }
    }
    auto recorded = record(listOf<WorkspaceDesktopLocation>(located("A2")), request);
    ASSERT_TRUE(recorded);
    const auto* editor = windowOf(recorded->profile, "com.example.editor");
    const auto* viewer = windowOf(recorded->profile, "com.example.viewer");
    ASSERT_TRUE(editor && viewer);
    EXPECT_EQ(editor->openArgs, argsOf(listOf<std::string>("a")));
    EXPECT_EQ(viewer->openArgs, argsOf(listOf<std::string>("/live.txt")));

    // Without capturing, the editor keeps what its live snapshot says.
    request.capturesOpenArgs = false;
    auto uncaptured = record(listOf<WorkspaceDesktopLocation>(located("A2")), request);
    ASSERT_TRUE(uncaptured);
    // The editor's live snapshot has no arguments, so an enabled flag here would mean that the
    // template had run all the same.
    EXPECT_FALSE(windowOf(uncaptured->profile, "com.example.editor")->openArgs.enableArg);
}

// MARK: - The panel's layouts

TEST_F(WorkspaceRecorder, CaptureLayoutsRecordsNothingWithoutStoreOrPermission) {
    // The permission is checked before the provider is refreshed, so a denial costs one alert and
    // no poll.
    denyAutomation();
    EXPECT_EQ(await(recorder->captureLayouts(listOf<std::string>("A2"), {})), std::nullopt);
    EXPECT_EQ(presenter->alerts().size(), 1u);
    EXPECT_EQ(provider->refreshCount, 0);

    machine->automation().setPermission(systemEvents, Simulator::AutomationPermission::granted);
    // With the permission granted again, the absent store is what stops the capture. The check
    // count stays at the one from the first call, which shows that the store is looked at before
    // permission is asked for.
    store.reset();
    EXPECT_EQ(await(recorder->captureLayouts(listOf<std::string>("A2"), {})), std::nullopt);
    EXPECT_EQ(machine->automation().checkCount(), 1u);
    EXPECT_EQ(provider->refreshCount, 0);
}

TEST_F(WorkspaceRecorder, CaptureLayoutsExcludesIdentifiersAndForgetsClosedWindows) {
    auto editorA2 = windowNumber("Editor A2");
    // The live window's own identifier is excluded below, so the window must still be recorded but
    // under another identifier.
    auto editorUUID = live(poll().windows, editorA2).snapshot.uuid;
    // A window the registry knew that has closed since.
    registry->replaceWindowIDs(Foundation::UUID(), {{Foundation::UUID(), 999999}});
    auto captured = await(recorder->captureLayouts(listOf<std::string>("A2"), setOf<Foundation::UUID>(editorUUID)));
    ASSERT_TRUE(captured);
    auto numbers = windowNumbers(captured->bindings[0], captured->mappingsBySnapshotUUID);
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), editorA2), numbers.end());
    EXPECT_FALSE(captured->mappingsBySnapshotUUID.contains(editorUUID));
    // The registry's state is read under its lock. No live window has the number 999999, so after
    // a capture no assignment to it may be left, whichever profile it was made for.
    EXPECT_TRUE(registry->withLock([](auto& locked) {
        const auto& assigned = locked.state().windowIDByAssignment;
        return std::none_of(assigned.begin(), assigned.end(), [](const auto& entry) { return entry.second == 999999; });
    }));
}

// MARK: - New profiles

TEST_F(WorkspaceRecorder, ANewProfileKeepsRegularDesktopsUpToTheLastBoundOne) {
    // Two desktops with a gap between them: A3 has no binding but has to stay, so that A4 keeps
    // its position.
    auto saved = recordNew(listOf<std::string>("A2", "A4"), WorkspaceRestoreMode::full);
    ASSERT_TRUE(saved);
    ASSERT_NE(storedProfile(saved->id), nullptr);
    EXPECT_EQ(*storedProfile(saved->id), *saved);
    ASSERT_EQ(saved->displays.size(), 1u);
    const auto& displayA = saved->displays[0];
    EXPECT_EQ(displayA.display.displayIdentifier, "DISPLAY-A");
    // Display A has six regular desktops. A4 is the last bound one, so A1 to A4 stay and the two
    // after it go; display B has no binding and is dropped altogether.
    ASSERT_EQ(displayA.desktops.size(), 4u);
    // Positions count from zero, so A2 is at 1 and A4 at 3, the same places they have on the live
    // display.
    EXPECT_EQ(saved->desktopIndex(saved->targetDesktop(saved->bindings[0].id)->id), 1);
    EXPECT_EQ(saved->desktopIndex(saved->targetDesktop(saved->bindings[1].id)->id), 3);
    EXPECT_EQ(saved->restoreMode, WorkspaceRestoreMode::full);
    EXPECT_EQ(saved->name, "Work");
    EXPECT_EQ(saved->sfsymbol, std::optional<std::string>("star"));
    EXPECT_EQ(saved->shortcut, std::nullopt);
    EXPECT_FALSE(saved->needsRerecord);
    // The registry knows each recorded window's live number.
    for (const auto& window : saved->allWindows()) {
        EXPECT_TRUE(registry->windowID(saved->id, window.uuid).has_value());
    }

    // The one-Space entry always saves a partial restore.
    auto single = await(recorder->recordProfile(std::string("B1"), "One", std::nullopt, std::nullopt));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->restoreMode, WorkspaceRestoreMode::partial);
    ASSERT_EQ(single->displays.size(), 1u);
    EXPECT_EQ(single->displays[0].display.displayIdentifier, "DISPLAY-B");
    // B1 is the first of display B's two desktops, so the second one is cut off.
    EXPECT_EQ(single->displays[0].desktops.size(), 1u);
}

// When a display's only binding is full screen there is no last bound regular desktop, so none of
// its regular desktops is kept.
TEST_F(WorkspaceRecorder, AFullScreenOnlyDisplayKeepsThatDesktopAlone) {
    enterFullScreen("Editor B1");
    auto saved = recordNew(listOf<std::string>(spaceOf("Editor B1")));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->displays.size(), 1u);
    EXPECT_EQ(saved->displays[0].display.displayIdentifier, "DISPLAY-B");
    ASSERT_EQ(saved->displays[0].desktops.size(), 1u);
    EXPECT_TRUE(saved->displays[0].desktops[0].isFullScreen);
}

// Calls the trimming step directly on a display made up of three regular desktops followed by two
// full-screen ones.
TEST_F(WorkspaceRecorder, TrimmingKeepsBoundFullScreenDesktopsAfterTheRegularOnes) {
    auto screen = WorkspaceTesting::display("D");
    auto desktop = [&](bool fullScreen) { return TargetDesktop{Foundation::UUID(), screen, fullScreen}; };
    TargetDisplay display{screen, {desktop(false), desktop(false), desktop(false), desktop(true), desktop(true)}};
    const auto& d = display.desktops;
    auto trimmed = Workspace::WorkspaceRecorder::trimTargetDisplay(display, {d[1].id, d[4].id});
    ASSERT_TRUE(trimmed);
    // Binding the second and the fifth desktop keeps the first, because it comes before a bound
    // one. The third lies beyond the last bound regular desktop, and the fourth is a full-screen
    // desktop without a binding, so both go.
    EXPECT_EQ(trimmed->desktops, (std::vector<TargetDesktop>{d[0], d[1], d[4]}));
    EXPECT_EQ(Workspace::WorkspaceRecorder::trimTargetDisplay(display, {d[3].id})->desktops,
              std::vector<TargetDesktop>{d[3]});
    // With nothing bound the display itself disappears, instead of staying as one without
    // desktops.
    EXPECT_EQ(Workspace::WorkspaceRecorder::trimTargetDisplay(display, {}), std::nullopt);
}

// The search for the desktops stops at the first one missing, so the second unknown name must not
// show up in the log. It also ends before any layout is requested, which leaves store and provider
// untouched.
TEST_F(WorkspaceRecorder, AnUnresolvableSpaceSavesNothingAndIsLoggedAlone) {
    auto line = std::string("Workspace record failed: target space is missing or not space");
    auto nowhereBefore = logged(line + " NOWHERE");
    auto alsoBefore = logged("ALSO-NOWHERE");
    EXPECT_EQ(recordNew(listOf<std::string>("A2", "NOWHERE", "ALSO-NOWHERE")), std::nullopt);
    EXPECT_EQ(logged(line + " NOWHERE"), nowhereBefore + 1);
    EXPECT_EQ(logged("ALSO-NOWHERE"), alsoBefore);
    EXPECT_TRUE(store->profiles().empty());
    EXPECT_TRUE(provider->layoutRequests.empty());

    auto skippedBefore = logged("Workspace record skipped: no space selected");
    // An empty choice counts as skipped, with a log line of its own, and not as a desktop that
    // could not be found.
    EXPECT_EQ(recordNew({}), std::nullopt);
    EXPECT_EQ(logged("Workspace record skipped: no space selected"), skippedBefore + 1);
}

TEST_F(WorkspaceRecorder, ADeniedPermissionPollsNothing) {
    denyAutomation();
    EXPECT_EQ(recordNew(listOf<std::string>("A2")), std::nullopt);
    EXPECT_EQ(machine->automation().checkCount(), 1u);
    EXPECT_EQ(presenter->alerts().size(), 1u);
    EXPECT_EQ(provider->refreshCount, 0);
    EXPECT_TRUE(provider->layoutRequests.empty());
    EXPECT_TRUE(store->profiles().empty());
}

TEST_F(WorkspaceRecorder, AProfileAddedMeanwhileStaysFirst) {
    // The hook runs while the recording is suspended waiting for its layout, so the store changes
    // between the start and the save. The recorder must add to the list as it is when saving; a
    // list read earlier would wipe out the profile added here.
    provider->beforeLayoutAnswer = [this](const std::string&) -> Task<void> {
        store->setProfiles(listOf<WorkspaceProfile>(WorkspaceTesting::emptyProfile("Meanwhile")), true);
        co_return;
    };
    auto saved = recordNew(listOf<std::string>("A2"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(store->profiles().size(), 2u);
    EXPECT_EQ(store->profiles()[0].name, "Meanwhile");
    EXPECT_EQ(store->profiles()[1].id, saved->id);
}

// MARK: - Re-recording

TEST_F(WorkspaceRecorder, SuccessorsBySameRecordSameLiveWindowAndSameResource) {
    // A re-recorded window takes over arguments and focus from its saved predecessor. This test
    // covers the first two ways of finding that predecessor, by record identifier and by window
    // number; the test after it covers the third.
    auto saved = *recordNew(listOf<std::string>("A2"));
    auto editorUUID = windowOf(saved, "com.example.editor")->uuid;
    auto withArgs = saved;
    for (auto& window : withArgs.bindings[0].windows) {
        // The text names the application, so a window that inherited from the wrong predecessor
        // would be noticed.
        window.openArgs = argsOf(listOf<std::string>("/saved/" + window.bundleIdentifier()));
    }
    withArgs.focusWindowID = editorUUID;

    // Same record: the live snapshot keeps its identifier, so the window continues without the registry.
    registry->withLock([&](auto& locked) { locked.forgetProfile(saved.id); });
    replaceStored(withArgs);
    auto sameRecord = rerecord(withArgs, listOf<std::string>("A2"));
    ASSERT_EQ(sameRecord.kind, Kind::saved);
    EXPECT_EQ(windowOf(*sameRecord.profile, "com.example.editor")->openArgs,
              argsOf(listOf<std::string>("/saved/com.example.editor")));
    // The focus holds because the window is recorded under the same identifier as before.
    EXPECT_EQ(sameRecord.profile->focusWindowID, editorUUID);

    // Same live window: a new record identifier, but the registry knows its window number; another application
    // at that number breaks the link (and the focus goes with it).
    auto renumbered = *sameRecord.profile;
    Foundation::UUID oldEditor;
    Foundation::UUID oldViewer;
    for (auto& window : renumbered.bindings[0].windows) {
        // The new identifiers match no live snapshot, so finding a predecessor by its record is
        // ruled out.
        window.uuid = window.bundleIdentifier() == "com.example.editor" ? oldEditor : oldViewer;
        window.openArgs = argsOf(listOf<std::string>("/renumbered/" + window.bundleIdentifier()));
    }
    renumbered.focusWindowID = oldViewer;
    replaceStored(renumbered);
    // Both old identifiers are given the number of Editor A2. For the editor that is right; for
    // the viewer it leads to a window of another application, so the viewer must inherit nothing.
    registry->replaceWindowIDs(saved.id, {{oldEditor, windowNumber("Editor A2")}, {oldViewer, windowNumber("Editor A2")}});
    auto sameLive = rerecord(renumbered, listOf<std::string>("A2"));
    ASSERT_EQ(sameLive.kind, Kind::saved);
    EXPECT_EQ(windowOf(*sameLive.profile, "com.example.editor")->openArgs,
              argsOf(listOf<std::string>("/renumbered/com.example.editor")));
    EXPECT_FALSE(windowOf(*sameLive.profile, "com.example.viewer")->openArgs.hasContent());
    EXPECT_EQ(sameLive.profile->focusWindowID, std::nullopt);
}

// Saved windows whose records and live numbers are gone are found again by what they show, but only when one
// recorded window shows it: the viewer's address is its own, the editors share theirs.
TEST_F(WorkspaceRecorder, ASameResourceSuccessorMustBeTheOnlyOne) {
    // The viewer's script answers an address made from the window number, so it differs by window.
    // The editor's script answers the same address for every window.
    useTemplates(listOf<AppTemplate>(
        templateFor("com.example.viewer", Policy::many, addressByWindowScript),
        templateFor("com.example.editor", Policy::many, R"(printf '["https://same.example/"]')")));
    // Recording both desktops gives two editor windows, one on A2 and one on B1, which is what
    // makes the editor's address ambiguous later.
    auto saved = *recordNew(listOf<std::string>("A2", "B1"));
    registry->withLock([&](auto& locked) { locked.forgetProfile(saved.id); });
    for (auto& binding : saved.bindings) {
        for (auto& window : binding.windows) {
            // Together with the forgotten registry entries this cuts the first two ways of finding
            // a successor and leaves the captured address.
            window.uuid = Foundation::UUID();
        }
    }
    // Must be read after the identifiers were replaced, as the focus set below has to name windows
    // by their new ones.
    auto savedViewer = windowOf(saved, "com.example.viewer")->uuid;
    auto savedEditor = windowOf(saved, "com.example.editor")->uuid;

    saved.focusWindowID = savedViewer;
    replaceStored(saved);
    auto byAddress = rerecord(saved, listOf<std::string>("A2", "B1"));
    ASSERT_EQ(byAddress.kind, Kind::saved);
    EXPECT_EQ(byAddress.profile->focusWindowID, windowOf(*byAddress.profile, "com.example.viewer")->uuid);

    saved.focusWindowID = savedEditor;
    // The run before saved a profile whose identifiers match the live windows again. Putting the
    // prepared one back keeps this run from finding its successor by identifier.
    replaceStored(saved);
    auto shared = rerecord(saved, listOf<std::string>("A2", "B1"));
    ASSERT_EQ(shared.kind, Kind::saved);
    // Both recorded editors show the address, so choosing one would be a guess; the focus is
    // cleared and the recording still succeeds.
    EXPECT_EQ(shared.profile->focusWindowID, std::nullopt);
}

TEST_F(WorkspaceRecorder, ConflictsAreCountedOrResolved) {
    // One script answers real content and the other just blanks, so the two windows separate a
    // conflict from a capture that counts as empty.
    useTemplates(listOf<AppTemplate>(templateFor("com.example.editor", Policy::one, R"(printf '["captured"]')"),
                                     templateFor("com.example.viewer", Policy::one, R"(printf '["  "]')")));
    auto saved = *recordNew(listOf<std::string>("A2"));
    for (auto& window : saved.bindings[0].windows) {
        window.openArgs = argsOf(listOf<std::string>("saved"));
        // No script supplies this path, so finding it later shows that the saved arguments were
        // taken over whole and not merged string by string.
        window.openArgs.launchTemplatePath = "~/t.yaml";
    }
    replaceStored(saved);
    auto registryBefore = registry->windowIDs(saved.id);

    // The editor captured other arguments: one conflict; the viewer's blanks are no content and never conflict.
    auto counted = rerecord(saved, listOf<std::string>("A2"));
    EXPECT_EQ(counted.kind, Kind::requiresOpenArgsConflictResolution);
    EXPECT_EQ(counted.conflictCount, 1);
    // An unsettled conflict must leave no trace: the profile is stored as before and the registry
    // keeps its numbers, so the caller can ask the user and start again.
    EXPECT_EQ(*storedProfile(saved.id), saved);
    EXPECT_EQ(registry->windowIDs(saved.id), registryBefore);

    auto keepSaved = rerecord(saved, listOf<std::string>("A2"), true);
    ASSERT_EQ(keepSaved.kind, Kind::saved);
    // Both saved windows were given equal arguments, so the first one can stand for either of them
    // here.
    EXPECT_EQ(windowOf(*keepSaved.profile, "com.example.editor")->openArgs, saved.bindings[0].windows[0].openArgs);
    // The blank capture is replaced whole, the launch template path and `enableArg` included.
    EXPECT_EQ(windowOf(*keepSaved.profile, "com.example.viewer")->openArgs, saved.bindings[0].windows[0].openArgs);

    // The opposite choice, starting from the profile just saved. The captured value replaces the
    // saved one whole, so the launch template path is gone as well.
    auto keepCaptured = rerecord(*keepSaved.profile, listOf<std::string>("A2"), false);
    ASSERT_EQ(keepCaptured.kind, Kind::saved);
    EXPECT_EQ(windowOf(*keepCaptured.profile, "com.example.editor")->openArgs, argsOf(listOf<std::string>("captured")));
}

TEST_F(WorkspaceRecorder, SettingsCarryOverAndDesktopsAreNotTrimmed) {
    auto saved = *recordNew(listOf<std::string>("A2"));
    // These values differ from what a new recording would give, so they can only have come from
    // the stored profile.
    saved.restoreMode = WorkspaceRestoreMode::full;
    saved.launchMissingWindows = false;
    saved.restoreOnDisplayConnection = "DISPLAY-B";
    // The one setting that must not carry over: a successful re-recording clears it.
    saved.needsRerecord = true;
    saved.shortcut = KeyboardShortcuts::Shortcut{12, 0};
    saved.symbolColor = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 1, 0, 0);
    replaceStored(saved);
    auto result = rerecord(saved, listOf<std::string>("A2"));
    ASSERT_EQ(result.kind, Kind::saved);
    const auto& profile = *result.profile;
    EXPECT_EQ(profile.id, saved.id);
    EXPECT_EQ(profile.name, "Renamed");
    EXPECT_EQ(profile.restoreMode, WorkspaceRestoreMode::full);
    EXPECT_FALSE(profile.launchMissingWindows);
    EXPECT_EQ(profile.restoreOnDisplayConnection, std::optional<std::string>("DISPLAY-B"));
    EXPECT_FALSE(profile.needsRerecord);
    EXPECT_EQ(profile.shortcut, saved.shortcut);
    EXPECT_EQ(profile.sfsymbol, saved.sfsymbol);
    EXPECT_EQ(profile.symbolColor, saved.symbolColor);
    // Every connected display with all its regular desktops.
    ASSERT_EQ(profile.displays.size(), 2u);
    // A2 alone is bound, and a new profile would end after two desktops on a single display.
    // Re-recording keeps all six and two, display B included although nothing on it was recorded.
    EXPECT_EQ(profile.displays[0].regularDesktops().size(), 6u);
    EXPECT_EQ(profile.displays[1].regularDesktops().size(), 2u);
    EXPECT_EQ(*storedProfile(saved.id), profile);

    // Through the new-profile entry: the restore mode passed has no effect.
    auto replaced = await(recorder->recordProfile(listOf<std::string>("A2"), "Again", std::nullopt, std::nullopt,
                                                  WorkspaceRestoreMode::partial, saved.id));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->restoreMode, WorkspaceRestoreMode::full);
    // Given the identifier of a stored profile, this entry replaces that profile and adds no
    // second one.
    EXPECT_EQ(store->profiles().size(), 1u);
}

TEST_F(WorkspaceRecorder, AnEditMadeMeanwhileWins) {
    auto saved = *recordNew(listOf<std::string>("A2"));
    // The edit falls between the recorder's reading of the saved profile and its attempt to save.
    // Saving must then fail, or the name given elsewhere would be lost.
    provider->beforeLayoutAnswer = [this, id = saved.id](const std::string&) -> Task<void> {
        auto edited = *storedProfile(id);
        edited.name = "Edited elsewhere";
        replaceStored(edited);
        co_return;
    };
    EXPECT_EQ(rerecord(saved, listOf<std::string>("A2")).kind, Kind::failed);
    EXPECT_EQ(storedProfile(saved.id)->name, "Edited elsewhere");

    provider->beforeLayoutAnswer = nullptr;
    auto missingBefore = logged("Workspace record update skipped missing profile");
    EXPECT_EQ(await(recorder->recordUpdate(listOf<std::string>("A2"), "X", std::nullopt, std::nullopt,
                                           Foundation::UUID(), std::nullopt))
                  .kind,
              Kind::failed);
    EXPECT_EQ(logged("Workspace record update skipped missing profile"), missingBefore + 1);
}

// Two profiles claim the same display for restoring on connection. The list can be set up that way
// here, but saving the re-recorded second one is refused and the user is told.
TEST_F(WorkspaceRecorder, AStoreRefusalShowsTheAlert) {
    auto first = *recordNew(listOf<std::string>("A2"));
    auto second = *recordNew(listOf<std::string>("B1"));
    first.restoreOnDisplayConnection = "DISPLAY-A";
    second.restoreOnDisplayConnection = "DISPLAY-A";
    replaceStored(first);
    replaceStored(second);
    // Has to be set before recording, as the alert comes up without another chance for the test to
    // answer it.
    presenter->answerNextAlertWithButton("OK");
    auto result = rerecord(second, listOf<std::string>("B1"));
    EXPECT_EQ(result.kind, Kind::failed);
    // Runs the work still queued on the main actor, so the alert has been shown before it is
    // counted.
    Concurrency::MainActor::shared().drain();
    ASSERT_EQ(presenter->alerts().size(), 1u);
    const auto& alert = *presenter->alerts()[0].alert;
    // Both stored profiles are called "Work", while the re-recording asked for "Renamed"; the
    // message therefore uses a stored name and not the new one.
    EXPECT_NE(alert.messageText().find("Work"), std::string::npos);
    ASSERT_EQ(alert.buttons().size(), 1u);
    EXPECT_EQ(alert.buttons()[0]->title(), "OK");
    EXPECT_EQ(*storedProfile(second.id), second);
}

TEST_F(WorkspaceRecorder, ASecondRefreshReturnsAtOnce) {
    auto saved = *recordNew(listOf<std::string>("A2"));
    // Shared between the hook and the test body, which sets it to let the first update go on.
    auto release = std::make_shared<bool>(false);
    provider->beforeLayoutAnswer = [release](const std::string&) -> Task<void> {
        while (!*release) {
            co_await Concurrency::sleep(Concurrency::milliseconds(10));
        }
    };
    TestRuntime::run([&]() -> Task<void> {
        auto first = Concurrency::spawn(Concurrency::MainActor::shared(),
                                        [this, id = saved.id]() { return recorder->update(id); });
        // Gives the first update time to start and mark the profile as being updated.
        co_await Concurrency::sleep(Concurrency::milliseconds(5));
        EXPECT_TRUE(recorder->updatingProfileIDs().contains(saved.id));
        auto secondUpdate = recorder->update(saved.id);
        // The first update is still held at this point and is released only further down. A second
        // one that waited for it would hang here, so getting an empty result at all shows that it
        // returned at once.
        auto second = co_await std::move(secondUpdate);
        EXPECT_EQ(second, std::nullopt);
        *release = true;
        auto firstResult = co_await first.value();
        EXPECT_TRUE(firstResult);
        EXPECT_TRUE(recorder->updatingProfileIDs().empty());
        // The mark is taken off when an update ends, so the same profile can be updated again. The
        // hook lets this one through directly because the release flag stays set.
        auto againUpdate = recorder->update(saved.id);
        auto again = co_await std::move(againUpdate);
        EXPECT_TRUE(again);
    });
}

// MARK: - Each recording decides on its own poll's layout error

TEST_F(WorkspaceRecorder, AnotherPollsFailureDoesNotFailARecording) {
    // The provider takes these refresh results in order: the first belongs to the recording's own
    // poll, the second to the poll started inside the hook.
    auto companionDown = std::make_exception_ptr(std::runtime_error("companion down"));
    // The recording's poll succeeds; while it waits for A1's layout, another poll's refresh fails.
    provider->refreshErrors = {nullptr, companionDown};
    provider->beforeLayoutAnswer = [this](const std::string& spaceUUID) -> Task<void> {
        // Limited to A1, so that exactly one extra poll happens and B1's layout is answered
        // without delay.
        if (spaceUUID == "A1") {
            auto polling = runtime->pollLiveWindows();
            co_await std::move(polling);
        }
    };
    auto saved = recordNew(listOf<std::string>("A1", "B1"));
    EXPECT_TRUE(saved);
    // The runtime's shared error now holds the other poll's failure. The recording succeeded
    // because it kept the result of its own poll and did not look here at the end.
    EXPECT_TRUE(runtime->recordingError());
    EXPECT_EQ(provider->layoutRequests.size(), 2u);
}

TEST_F(WorkspaceRecorder, AnotherPollsSuccessDoesNotRescueARecording) {
    // The editor's capture waits a second on the machine's clock; another poll succeeds meanwhile.
    useTemplates(listOf<AppTemplate>(templateFor("com.example.editor", Policy::one, "machine sleep 1; printf '[]'")));
    // The reverse order of the test before: the recording's own refresh fails and the later one
    // succeeds.
    provider->refreshErrors = {std::make_exception_ptr(std::runtime_error("companion down")), nullptr};
    std::optional<WorkspaceProfile> saved;
    auto failedBefore = logged("Workspace layout capture failed companion down");
    TestRuntime::run([&]() -> Task<void> {
        auto other = Concurrency::spawn(Concurrency::MainActor::shared(), [this]() -> Task<void> {
            // After the recording's own layout refresh, so the two refreshes answer in a known order.
            while (provider->refreshCount == 0) {
                co_await Concurrency::sleep(Concurrency::milliseconds(1));
            }
            auto polling = runtime->pollLiveWindows();
            co_await std::move(polling);
        });
        auto recording = recorder->recordProfile(listOf<std::string>("A2"), "Work", std::nullopt, std::nullopt,
                                                 WorkspaceRestoreMode::partial);
        saved = co_await std::move(recording);
        // Waiting for the other poll as well makes the refresh count and the shared error final
        // before they are checked.
        co_await other.value();
    });
    EXPECT_EQ(saved, std::nullopt);
    EXPECT_EQ(provider->refreshCount, 2);
    // The later success has cleared the shared error, so a recorder that read it when saving would
    // have stored a profile without its layout.
    EXPECT_FALSE(runtime->recordingError());
    EXPECT_EQ(logged("Workspace layout capture failed companion down"), failedBefore + 1);
    EXPECT_TRUE(store->profiles().empty());
}

// MARK: - Stash

// Every desktop and full-screen Space with a recordable window, minimised ones included; the regular desktops
// all stay, full-screen ones only when recorded; the focus is the front recorded window on a shown Space.
TEST_F(WorkspaceRecorder, StashCapturesEveryDesktopHoldingAWindow) {
    enterFullScreen("Editor B1");
    auto fullScreenB = spaceOf("Editor B1");
    auto fresh = poll();
    // A-FULL has no window. Recording it directly is a failure, but a stash passes over it, just
    // like the empty regular desktops in the list.
    auto stash = await(recorder->makeStashProfile(listOf<std::string>("A1", "A2", "A3", "A4", "A5", "A6", "B1", "B2"),
                                                  listOf<std::string>("A-FULL", fullScreenB), fresh.windows,
                                                  fresh.layoutError, "Stash"));
    ASSERT_TRUE(stash);
    const auto& profile = stash->profile;
    // A2, A4 and the new full-screen Space on display B. B1 gives no binding, as its editor has
    // moved to that Space.
    ASSERT_EQ(profile.bindings.size(), 3u);
    EXPECT_EQ(windowNumbers(profile.bindings[1], stash->mappingsBySnapshotUUID),
              std::vector<CGWindowID>{windowNumber("Editor A4")});
    auto a2 = windowNumbers(profile.bindings[0], stash->mappingsBySnapshotUUID);
    EXPECT_EQ(a2.size(), 3u);
    EXPECT_NE(std::find(a2.begin(), a2.end(), windowNumber("Viewer minimised")), a2.end());
    ASSERT_EQ(profile.bindings[2].windows.size(), 1u);
    EXPECT_TRUE(profile.bindings[2].windows[0].isFullScreen);
    EXPECT_EQ(profile.bindings[2].displaySnapshot.displayIdentifier, "DISPLAY-B");
    // Three windows on A2, the minimised one among them, one on A4 and one in full screen.
    EXPECT_EQ(stash->mappingsBySnapshotUUID.size(), 5u);

    ASSERT_EQ(profile.displays.size(), 2u);
    // Desktops without a binding stay in a stash, unlike in a new profile, where A5 and A6 would
    // be cut off.
    EXPECT_EQ(profile.displays[0].desktops.size(), 6u);
    EXPECT_TRUE(profile.displays[0].fullScreenDesktops().empty());
    EXPECT_EQ(profile.displays[1].regularDesktops().size(), 2u);
    ASSERT_EQ(profile.displays[1].fullScreenDesktops().size(), 1u);
    EXPECT_EQ(profile.targetDesktop(profile.bindings[2].id)->id, profile.displays[1].fullScreenDesktops()[0].id);

    EXPECT_EQ(profile.restoreMode, WorkspaceRestoreMode::full);
    EXPECT_EQ(profile.sfsymbol, std::optional<std::string>("tray.full.fill"));
    EXPECT_EQ(profile.name, "Stash");
    // Display A shows A1, which holds nothing: the full-screen editor on B is the front window shown.
    EXPECT_EQ(profile.focusWindowID, profile.bindings[2].windows[0].uuid);
}

TEST_F(WorkspaceRecorder, StashOfFullScreenSpacesAloneKeepsEveryRegularDesktop) {
    enterFullScreen("Editor A4");
    auto fullScreenA = spaceOf("Editor A4");
    auto fresh = poll();
    auto stash = await(recorder->makeStashProfile(listOf<std::string>("A1", "A3"), listOf<std::string>(fullScreenA),
                                                  fresh.windows, fresh.layoutError, "Stash"));
    ASSERT_TRUE(stash);
    const auto& profile = stash->profile;
    ASSERT_EQ(profile.bindings.size(), 1u);
    ASSERT_EQ(profile.displays.size(), 2u);
    EXPECT_EQ(profile.displays[0].regularDesktops().size(), 6u);
    EXPECT_EQ(profile.displays[0].fullScreenDesktops().size(), 1u);
    // Display B has no binding at all here and still keeps both of its desktops.
    EXPECT_EQ(profile.displays[1].desktops.size(), 2u);
    EXPECT_EQ(profile.restoreMode, WorkspaceRestoreMode::full);
    EXPECT_TRUE(provider->layoutRequests.empty());

    // Nothing recordable anywhere: no stash.
    EXPECT_EQ(await(recorder->makeStashProfile(listOf<std::string>("A1"), {}, fresh.windows, nullptr, "Stash")),
              std::nullopt);
}

TEST_F(WorkspaceRecorder, StashKeepsFullScreenRecordIdentifiersUniqueAndFailsOnAnUnknownDesktop) {
    enterFullScreen("Editor A4");
    auto fullScreenA = spaceOf("Editor A4");
    auto fresh = poll();
    auto editorA4 = windowNumber("Editor A4");
    auto editorA2UUID = live(fresh.windows, windowNumber("Editor A2")).snapshot.uuid;
    for (auto& live : fresh.windows) {
        if (live.windowID == editorA4) {
            // Gives the full-screen editor the identifier of a window on A2. Regular and
            // full-screen desktops must share one set of used identifiers for the clash to be
            // noticed.
            live.snapshot.uuid = editorA2UUID;
        }
    }
    auto stash = await(recorder->makeStashProfile(listOf<std::string>("A2"), listOf<std::string>(fullScreenA),
                                                  fresh.windows, fresh.layoutError, "Stash"));
    ASSERT_TRUE(stash);
    auto fullScreenRecord = stash->profile.bindings[1].windows[0].uuid;
    EXPECT_NE(fullScreenRecord, editorA2UUID);
    // The map has to follow the replacement: the new identifier leads to the full-screen editor,
    // and the old one still to the window on A2.
    EXPECT_EQ(stash->mappingsBySnapshotUUID.at(fullScreenRecord), editorA4);
    EXPECT_EQ(stash->mappingsBySnapshotUUID.at(editorA2UUID), windowNumber("Editor A2"));

    // A desktop the window server no longer has fails the whole capture, full-screen Spaces included.
    auto ghost = live(fresh.windows, windowNumber("Viewer A2"));
    // A copied window is placed on a Space that does not exist. Having a window, that desktop is
    // not passed over as empty, so the recorder has to look it up and fails.
    ghost.spaceUUID = "GHOST";
    fresh.windows.push_back(ghost);
    auto ghostBefore = logged("Workspace record failed: target space is missing or not space GHOST");
    EXPECT_EQ(await(recorder->makeStashProfile(listOf<std::string>("A2", "GHOST"), listOf<std::string>(fullScreenA),
                                               fresh.windows, fresh.layoutError, "Stash")),
              std::nullopt);
    EXPECT_EQ(logged("Workspace record failed: target space is missing or not space GHOST"), ghostBefore + 1);
}

} // namespace WorkspaceRecorderTests
