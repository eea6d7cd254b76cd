/*
 * Checks which desktops the create flow's model lists, chooses and reports missing as captures
 * come in, and when it lets the user continue. The plain tests hand snapshots to applySnapshots
 * and flip choices with toggleLiveOption, so the order of those calls is what they examine. The
 * fixture tests go through the model's own reading: buildResult compares the choice with the
 * desktops as they are now, while poll and refresh take captures whose window read is replaced by
 * a slow one. Selection is kept by id, a display and a desktop joined by a hyphen, and lasts from
 * one capture to the next.
 */
#include "Workspace/tests/CreateFlow/CreateFlowTesting.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <gtest/gtest.h>

namespace WorkspaceCUViewModelTests {

using namespace CreateFlowTesting;
using RecorderTesting::listOf;

// One capture applied, then the toggles.
struct CaptureStep {
    // Applied before the toggles of the same step, so a toggle acts on the list this capture
    // produced.
    std::vector<WorkspaceCUSpaceSnapshots> capture;
    std::vector<std::string> toggles;
};

struct SelectionCase {
    const char* name;
    // True builds the model with an existing profile, which is update mode; false passes no
    // profile.
    bool updating;
    std::vector<CaptureStep> steps;
    // A vector, as the order counts: a kept desktop that is missing goes behind the live ones. The
    // two expectations below it are sets and ignore order.
    std::vector<std::string> expectedOptionIDs;
    std::set<std::string> expectedSelected;
    std::set<std::string> expectedMissing;
};

// A and B each come in a version with windows and one without, under the same id. Swapping them
// between steps shows a desktop that gains or loses its windows, not a different desktop.
const auto desktopA = option("D", "A", 0, 2);
const auto desktopAEmpty = option("D", "A", 0, 0);
const auto desktopB = option("D", "B", 1, 1);
const auto desktopBEmpty = option("D", "B", 1, 0);

// A desktop is judged once, when it is first seen. In the first case B arrives empty and stays
// unchosen although the next capture gives it a window, while A arrives with two windows and is
// chosen. After that only a toggle changes the choice, and a chosen desktop absent from a capture
// is kept as missing.
TEST(WorkspaceCUViewModel, CapturesChooseAndKeepDesktopsAsTheUserLeftThem) {
    const std::vector<SelectionCase> cases = {
        {"a desktop first seen with windows is chosen, one first seen empty never is",
         false,
         {{{desktopA, desktopBEmpty}, {}}, {{desktopA, desktopB}, {}}},
         {"D-A", "D-B"},
         {"D-A"},
         {}},
        {"un-choosing holds over later captures", false, {{{desktopA}, {"D-A"}}, {{desktopA}, {}}}, {"D-A"}, {}, {}},
        {"a chosen desktop that vanishes stays, last and missing",
         false,
         {{{desktopA, desktopB}, {}}, {{desktopB}, {}}},
         {"D-B", "D-A"},
         {"D-A", "D-B"},
         {"D-A"}},
        {"un-choosing a missing desktop clears it at once and drops it at the next capture",
         false,
         {{{desktopA, desktopB}, {}}, {{desktopB}, {"D-A"}}, {{desktopB}, {}}},
         {"D-B"},
         {"D-B"},
         {}},
        {"a desktop that comes back replaces the kept entry",
         false,
         {{{desktopA, desktopB}, {}}, {{desktopB}, {}}, {{desktopA, desktopB}, {}}},
         {"D-A", "D-B"},
         {"D-A", "D-B"},
         {}},
        {"an empty capture keeps the chosen desktops, all missing, and chooses nothing",
         false,
         {{{}, {}}, {{desktopA}, {}}, {{}, {}}},
         {"D-A"},
         {"D-A"},
         {"D-A"}},
        {"update mode chooses no live desktop", true, {{{desktopA, desktopB}, {}}}, {"D-A", "D-B"}, {}, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto profile = WorkspaceTesting::emptyProfile();
        auto model = WorkspaceCUViewModel::make(nullptr, testCase.updating ? std::optional(profile) : std::nullopt);
        // One model lives through all steps of a case, since the rules are about what it remembers
        // between captures.
        for (const auto& step : testCase.steps) {
            model->applySnapshots(step.capture);
            for (const auto& toggled : step.toggles) {
                model->toggleLiveOption(toggled);
            }
        }
        std::vector<std::string> ids;
        for (const auto& live : model->liveOptions()) {
            ids.push_back(live.id());
        }
        EXPECT_EQ(ids, testCase.expectedOptionIDs);
        EXPECT_EQ(model->selectedLiveOptionIDs(), testCase.expectedSelected);
        EXPECT_EQ(model->missingLiveOptionIDs(), testCase.expectedMissing);
    }
}

// Without A in the second capture the model keeps A's space but drops its windows and their live
// ids, as they no longer stand for anything on screen. A chosen desktop that is missing blocks
// continuing, and un-choosing it lifts the block at once, with no new capture needed.
TEST(WorkspaceCUViewModel, AVanishedChoiceKeepsItsPlaceWithoutWindowsAndBlocksContinuing) {
    auto model = WorkspaceCUViewModel::make(nullptr);
    model->applySnapshots({desktopA, desktopB});
    EXPECT_TRUE(model->canContinue());
    model->applySnapshots({desktopB});
    // The vanished desktop goes behind the live ones, so it is the last entry.
    const auto& kept = model->liveOptions().back();
    EXPECT_EQ(kept.space, desktopA.space);
    EXPECT_TRUE(kept.windows.empty());
    EXPECT_TRUE(kept.liveWindowIDBySnapshotUUID.empty());
    EXPECT_FALSE(model->canContinue());
    model->toggleLiveOption("D-A");
    EXPECT_TRUE(model->canContinue());
}

TEST(WorkspaceCUViewModel, AnUnchangedCaptureNotifiesNoView) {
    auto model = WorkspaceCUViewModel::make(nullptr);
    model->applySnapshots({desktopA, desktopB});
    int changes = 0;
    // The first function reads the four properties, which registers them for tracking; the second
    // runs when one of them changes. Applying equal snapshots must therefore not write to any of
    // them.
    Observation::withObservationTracking(
        [&] {
            (void)model->liveOptions();
            (void)model->selectedLiveOptionIDs();
            (void)model->missingLiveOptionIDs();
            (void)model->selectedSavedBindingIDs();
        },
        [&] { ++changes; });
    model->applySnapshots({desktopA, desktopB});
    // D-Z is in no capture. The two toggles add it and take it out again, yet count as 1, because
    // the tracking reports the first change and is then used up.
    model->toggleLiveOption("D-Z");
    model->toggleLiveOption("D-Z");
    EXPECT_EQ(changes, 1) << "only the toggles change anything";
}

// In update mode the saved layouts come first, in the profile's order, and need no choosing. Two
// saved layouts and one live desktop make three items.
TEST(WorkspaceCUViewModel, UpdateModeListsEverySavedLayoutFirst) {
    auto profile = WorkspaceTesting::emptyProfile();
    auto screen = WorkspaceTesting::display("D");
    profile.bindings = {WorkspaceTesting::layout(screen, {fixedWindow("com.example.one", 1)}),
                        WorkspaceTesting::layout(screen, {fixedWindow("com.example.two", 2)})};
    auto model = WorkspaceCUViewModel::make(nullptr, profile);
    model->applySnapshots({desktopA});
    // Needed because update mode chooses no live desktop by itself, even one with windows.
    model->toggleLiveOption("D-A");
    auto items = model->selectedItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id(), WorkspaceCUItem::ID(profile.bindings[0].id));
    EXPECT_EQ(items[1].id(), WorkspaceCUItem::ID(profile.bindings[1].id));
    EXPECT_EQ(items[2].id(), WorkspaceCUItem::ID(std::string("D-A")));
    // An unassigned layout has no desktop: index -1 and no live key.
    const auto& saved = std::get<WorkspaceCUItem::Saved>(items[0].value);
    EXPECT_EQ(saved.location.index, -1);
    EXPECT_EQ(saved.location.spaceUUID, "");
    EXPECT_EQ(saved.location.display, screen);
}

class WorkspaceCUViewModelOnMac : public CreateFlowMac {
protected:
    // A window read that takes 0.3 s and, like the runtime's, ends quietly when cancelled.
    static Task<void> pacedRead() {
        // The cancellation is caught here, so a cancelled read returns normally and its caller
        // goes on to deliver a result. The model therefore cannot rely on an exception to learn
        // that its capture was stopped.
        try {
            co_await Concurrency::sleep(std::chrono::milliseconds(300));
        } catch (const Concurrency::CancellationError&) {
        }
    }
};

// Each case chooses a snapshot that agrees or disagrees with the desktops the fixture provides.
// B1, for example, is claimed to be on DISPLAY-A and A3 to be full-screen, and both count as
// changed. No result means no problem was found. Missing windows are a problem for a full-screen
// desktop only.
TEST_F(WorkspaceCUViewModelOnMac, BuildResultNamesTheFirstProblemOfTheChoice) {
    const auto selectSpace = WorkspaceResourceBundle::localizedString(WorkspaceCUViewModel::selectSpaceMessageKey());
    const auto changed = WorkspaceResourceBundle::localizedString(WorkspaceCUViewModel::spaceChangedMessageKey());
    auto screenA = WorkspaceDisplaySnapshot::currentDisplays().at(0);
    ASSERT_EQ(screenA.displayIdentifier, "DISPLAY-A");
    auto located = [&](const std::string& uuid, std::int64_t index, int windows, bool fullScreen,
                       const std::string& displayID) {
        auto made = option(displayID, uuid, index, windows, fullScreen);
        return made;
    };
    struct Case {
        const char* name;
        std::vector<WorkspaceCUSpaceSnapshots> chosen;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing chosen", {}, selectSpace},
        {"a regular desktop without windows passes", {located("A1", 0, 0, false, "DISPLAY-A")}, std::nullopt},
        {"a desktop with windows passes", {located("A2", 1, 2, false, "DISPLAY-A")}, std::nullopt},
        {"a full-screen desktop without windows", {located("A-FULL", 0, 0, true, "DISPLAY-A")}, changed},
        {"a desktop now on another display", {located("B1", 0, 1, false, "DISPLAY-A")}, changed},
        {"a desktop now of another kind", {located("A3", 2, 1, true, "DISPLAY-A")}, changed},
        {"a desktop that no longer exists", {located("GONE", 0, 1, false, "DISPLAY-A")}, changed},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto model = makeModel();
        model->applySnapshots(testCase.chosen);
        for (const auto& chosen : testCase.chosen) {
            // A desktop with windows is already chosen by applySnapshots, and toggling it again
            // would un-choose it. Only the ones without windows need the toggle.
            if (!model->selectedLiveOptionIDs().contains(chosen.id())) {
                model->toggleLiveOption(chosen.id());
            }
        }
        auto result = model->buildResult();
        if (!testCase.expected) {
            EXPECT_EQ(result, std::nullopt);
        } else {
            EXPECT_EQ(result, WorkspaceCUResult::failed(*testCase.expected));
        }
    }
}

TEST_F(WorkspaceCUViewModelOnMac, PollingCapturesOneAtATimeASecondApartUntilCancelled) {
    auto model = makeModel();
    int running = 0;
    int mostAtOnce = 0;
    std::vector<double> starts;
    auto origin = Concurrency::ContinuousClock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(Concurrency::ContinuousClock::now() - origin).count();
    };
    forwarding->preview = [&]() -> Task<std::vector<AXLiveWindowSnapshot>> {
        starts.push_back(seconds());
        // Counts the reads in progress, raised here and lowered after the wait; two overlapping
        // reads would push the maximum to 2.
        mostAtOnce = std::max(mostAtOnce, ++running);
        co_await pacedRead();
        --running;
        co_return std::vector<AXLiveWindowSnapshot>{};
    };
    TestRuntime::run([&]() -> Task<void> {
        // Taken again inside the run, so that the time spent before it does not count. The lambda
        // above holds origin by reference and sees the new value.
        origin = Concurrency::ContinuousClock::now();
        auto polling = Concurrency::spawn(Concurrency::MainActor::shared(), [model] { return model->poll(true); });
        co_await Concurrency::sleep(std::chrono::milliseconds(3500));
        polling.cancel();
        // Waits for the cancelled task to end, so that no read still touches the local counters
        // when they are checked.
        co_await polling.value();
    });
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NEAR(starts[0], 0.0, 1e-6);
    EXPECT_NEAR(starts[1], 1.3, 1e-6) << "a second after the previous capture ended";
    EXPECT_NEAR(starts[2], 2.6, 1e-6);
    EXPECT_EQ(mostAtOnce, 1);
}

// Cancels at 100 ms, in the middle of the 300 ms read. The read then ends quietly with an empty
// list, and refresh() has to discard it instead of applying it as a capture.
TEST_F(WorkspaceCUViewModelOnMac, ACaptureEndingAfterCancellationChangesNothing) {
    auto model = makeModel();
    forwarding->preview = [&]() -> Task<std::vector<AXLiveWindowSnapshot>> {
        co_await pacedRead();
        co_return std::vector<AXLiveWindowSnapshot>{};
    };
    TestRuntime::run([&]() -> Task<void> {
        auto refreshing = Concurrency::spawn(Concurrency::MainActor::shared(), [model] { return model->refresh(); });
        co_await Concurrency::sleep(std::chrono::milliseconds(100));
        refreshing.cancel();
        co_await refreshing.value();
    });
    EXPECT_TRUE(model->liveOptions().empty());
    EXPECT_TRUE(model->initializedOptionIDs().empty());
}

} // namespace WorkspaceCUViewModelTests
