/*
 * Tests what a restore card says and shows: its state, texts, colours, symbol, rows, application
 * URLs and size tier, as well as which displays get a card. A model is built from an activity and
 * an optional display identifier, and it reads the activity's shared progress again at each query.
 * The tests therefore often build one card, change the progress, and ask the same card again. The
 * exception is the last running snapshot, which is stored and moves only when noteSnapshot() is
 * called.
 */
#include "Workspace/RestoreOverlay/WorkspaceRestoreStatusModel.hpp"
#include "Workspace/tests/RestoreOverlay/RestoreOverlayTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestoreStatusModelTests {

using namespace RestoreOverlayTesting;
using Model = Workspace::WorkspaceRestoreStatusModel;
using Kind = Workspace::RestoreCardState::Kind;
using Status = Workspace::WorkspaceRestoreResultStatus;
using Severity = Workspace::WorkspaceRestoreIssueSeverity;
using Color = SwiftUI::Color;

Color srgb(double red, double green, double blue) { return Color(Color::RGBColorSpace::sRGB, red, green, blue); }

// Fills in nothing but the identifier, which is what the row order test needs to give the profile
// its order of displays.
Workspace::TargetDisplay targetDisplay(std::string identifier) {
    Workspace::TargetDisplay display;
    display.display.displayIdentifier = std::move(identifier);
    return display;
}

TEST(WorkspaceRestoreStatusView, StateTextsColoursAndSymbols) {
    struct Case {
        const char* name;
        Phase phase;
        std::optional<Workspace::WorkspaceRestoreResult> result;
        Kind state;
        std::string title;
        std::string text;
        Color accent;
        std::string symbol;
        bool acknowledgement;
    };
    const auto blue = srgb(0.45, 0.58, 0.87);
    const auto red = srgb(0.88, 0.57, 0.43);
    const auto amber = srgb(0.88, 0.68, 0.37);
    const auto green = srgb(0.43, 0.78, 0.65);
    const auto slate = srgb(0.57, 0.65, 0.76);
    const auto warning = overlayIssue(Severity::warning, "Slow app");
    const auto error = overlayIssue(Severity::error, "Broken app");
    // Title and accent are decided separately. Both partial rows have the same kind and title, but
    // the one holding an error turns red and shows the error's text, not the warning's. A finish
    // without a result is titled as warnings, yet stays slate and asks for no acknowledgement.
    const std::vector<Case> cases = {
        {"planning", Phase::planning, {}, Kind::preparing, "Preparing…", "Preparing workspace restoration…", blue,
         "arrow.triangle.2.circlepath", false},
        {"focusing", Phase::focusing, {}, Kind::finishing, "Finishing…", "Focusing windows…", blue,
         "arrow.triangle.2.circlepath", false},
        {"completed", Phase::finished, overlayResult(Status::completed), Kind::restored, "Restored",
         "All windows restored", green, "checkmark.circle", false},
        {"partial", Phase::finished, overlayResult(Status::partiallyCompleted, {warning}), Kind::partiallyRestored,
         "Partially restored", "Slow app", amber, "exclamationmark.circle", true},
        {"warning", Phase::finished, overlayResult(Status::warning, {warning}), Kind::warnings, "Restore warnings",
         "Slow app", amber, "exclamationmark.circle", true},
        {"finished with errors", Phase::finished, overlayResult(Status::partiallyCompleted, {warning, error}),
         Kind::partiallyRestored, "Partially restored", "Broken app", red, "xmark.circle", true},
        {"empty profile", Phase::finished, overlayResult(Status::emptyProfile), Kind::nothingToRestore,
         "No desktops to restore", "No windows to restore", slate, "square.stack.3d.up", false},
        {"finished, cancelled status", Phase::finished, overlayResult(Status::cancelled), Kind::cancelled,
         "Cancelled", "Workspace restoration was cancelled.", slate, "minus.circle", false},
        {"finished without result", Phase::finished, {}, Kind::warnings, "Restore warnings",
         "Workspace restoration finished with warnings.", slate, "square.stack.3d.up", false},
        {"failed", Phase::failed, {}, Kind::failed, "Restore failed",
         "Workspace restoration could not be completed.", red, "xmark.circle", true},
        {"cancelled", Phase::cancelled, {}, Kind::cancelled, "Cancelled", "Workspace restoration was cancelled.",
         slate, "minus.circle", false},
    };
    for (const auto& c : cases) {
        auto activity = overlayActivity({overlayRow(1)}, c.phase);
        // An empty optional is passed on as it is, so the rows without a result really test a
        // progress that has none.
        activity.progress->setResult(c.result);
        const Model model(activity, "display-1");
        EXPECT_EQ(model.cardState().kind, c.state) << c.name;
        EXPECT_EQ(model.statusSnapshot().title, c.title) << c.name;
        EXPECT_EQ(model.detailText(), c.text) << c.name;
        EXPECT_EQ(model.accentColor(), c.accent) << c.name;
        EXPECT_EQ(model.statusSymbolName(), c.symbol) << c.name;
        // Takes the activity alone, without a display, so the answer is the same for each card of
        // a restore. It is true here for the failure and for finishes that carry issues.
        EXPECT_EQ(Workspace::requiresAcknowledgement(activity), c.acknowledgement) << c.name;
    }
}

TEST(WorkspaceRestoreStatusView, RestoringFollowsTheLatestWindowAndTheDisplayPhase) {
    auto row = overlayRow(3, "display-1", BindingPhase::pending, true);
    auto other = overlayRow(1, "display-2", BindingPhase::pending, true);
    // Higher than any order given to display-1 below, so it would win on that card too if windows
    // were not filtered by display.
    other.windows[0].entryOrder = 9;
    other.windows[0].appName = "Elsewhere";
    auto activity = overlayActivity({row, other}, Phase::restoring);
    // Built before the progress changes and never rebuilt; the expectations below hold only
    // because the card reads the progress afresh.
    const Model card(activity, "display-1");
    // Nothing started on this display yet, even while it cleans.
    activity.progress->setDisplayPhase("display-1", Phase::cleaning);
    EXPECT_EQ(card.statusSnapshot(), (Model::StatusSnapshot{"Preparing…", "Preparing workspace restoration…"}));

    row.windows[0].entryOrder = 2;
    // Two windows share the highest order, 5, so the name expected below also pins which of them
    // wins a tie.
    row.windows[1].entryOrder = 5;
    row.windows[2].entryOrder = 5;
    // The braces copy the rows, so the edits above reach the progress only when the rows are
    // handed over again. The list is given whole, with the unchanged row included.
    activity.progress->setBindings({row, other});
    EXPECT_EQ(card.cardState(), (Workspace::RestoreCardState{Kind::restoring, "App1"}));
    // The overall phase is still restoring. Once a window has started here, the text follows this
    // display's own phase while the title keeps the application's name.
    EXPECT_EQ(card.statusSnapshot().text, "Cleaning desktops…");
    activity.progress->setDisplayPhase("display-1", Phase::applyingLayouts);
    EXPECT_EQ(card.statusSnapshot().text, "Restoring layout…");
    activity.progress->setDisplayPhase("display-1", Phase::restoring);
    EXPECT_EQ(card.statusSnapshot().text, "Restoring windows…");
    // A card for all displays sees the later window elsewhere.
    EXPECT_EQ(Model(activity, std::nullopt).cardState().appName, "Elsewhere");
    EXPECT_EQ(Model(activity, std::nullopt).gridIdentity(), activity.id.uuidString() + "-all");
    // The suffix keeps the grids of two displays apart within one activity, and the activity's id
    // keeps successive restores apart.
    EXPECT_EQ(card.gridIdentity(), activity.id.uuidString() + "-display-1");
}

TEST(WorkspaceRestoreStatusView, DetailPrecedence) {
    auto activity = overlayActivity({overlayRow(1)}, Phase::finished);
    const Model card(activity, std::nullopt);
    const auto warning = overlayIssue(Severity::warning, "Mail was slow");
    auto repeated = overlayIssue(Severity::warning, "Mail was slow");
    // The two issues now differ in application but not in message. The text still appears once, so
    // duplicates are judged by message.
    repeated.appName = "Mail";
    activity.progress->setResult(overlayResult(Status::warning, {warning, repeated}));
    EXPECT_EQ(card.detailText(), "Mail was slow");

    activity.progress->setResult(overlayResult(Status::partiallyCompleted,
                                               {warning, overlayIssue(Severity::error, "Notes failed"),
                                                overlayIssue(Severity::error, "Maps failed")}));
    // One error is enough to hide the warnings. Several errors are listed in their given order,
    // one to a line.
    EXPECT_EQ(card.detailText(), "Notes failed\nMaps failed");

    activity.progress->setPhase(Phase::failed);
    activity.progress->setError(Workspace::WorkspaceRestoreError(
        Workspace::WorkspaceRestoreError::ProfileNotFound{Foundation::UUID()}));
    // The result with its two errors is still set, so this shows that the error of a failed
    // restore goes before the issues of its result.
    EXPECT_EQ(card.detailText(), *activity.progress->errorMessage());
    EXPECT_FALSE(card.detailText().empty());

    // While running, the detail is the running text.
    activity.progress->setPhase(Phase::planning);
    // The result and the error both remain set here; a running phase hides them without their
    // having to be cleared.
    EXPECT_EQ(card.detailText(), "Preparing workspace restoration…");
}

TEST(WorkspaceRestoreStatusView, RowOrderUrlsAndDisplays) {
    auto a = overlayRow(1, "display-B", BindingPhase::pending, false, 2);
    auto b = overlayRow(1, "display-B", BindingPhase::pending, false, std::nullopt);
    auto c = overlayRow(1, "display-B", BindingPhase::pending, false, 1);
    auto d = overlayRow(1, "display-X", BindingPhase::pending, false, 0);
    auto e = overlayRow(1, "display-A", BindingPhase::pending, false, 5);
    auto empty = overlayRow(0, "display-A");
    auto activity = overlayActivity({a, b, c, d, e, empty});
    // This order, not the order of the rows, decides which display's rows come first.
    activity.profile.displays = {targetDisplay("display-A"), targetDisplay("display-B")};

    std::vector<Foundation::UUID> order;
    for (const auto& row : Model(activity, std::nullopt).visibleBindings()) {
        order.push_back(row.id);
    }
    // display-A leads with e. On display-B the rows go by their order, 1 then 2, and b without one
    // follows. d is last in spite of its 0, because the profile does not know display-X. The row
    // without windows is dropped.
    EXPECT_EQ(order, (std::vector<Foundation::UUID>{e.id, c.id, a.id, b.id, d.id}));
    EXPECT_EQ(Model(activity, "display-B").visibleBindings().size(), 3u);

    // The first URL of a bundle wins; a window without one adds nothing.
    Workspace::WorkspaceBinding binding;
    auto window = [](std::string bundle, std::optional<std::string> path) {
        Workspace::AXWindowSnapshot snapshot;
        snapshot.appInfo.bundleIdentifier = std::move(bundle);
        if (path) {
            // Left unset when no path is given, which makes the window without a URL that the
            // first mail entry needs.
            snapshot.appInfo.bundleURL = Foundation::URL::fileURLWithPath(*path);
        }
        return snapshot;
    };
    binding.windows = {window("com.example.mail", std::nullopt), window("com.example.mail", "/Applications/Mail.app"),
                       window("com.example.mail", "/Applications/Other.app"),
                       window("com.example.notes", "/Applications/Notes.app")};
    // The URLs are looked up in the profile's bindings, not in the progress rows used above.
    activity.profile.bindings = {binding};
    const auto urls = Model(activity, std::nullopt).applicationURLs();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls.at("com.example.mail").path(), "/Applications/Mail.app");
    EXPECT_EQ(urls.at("com.example.notes").path(), "/Applications/Notes.app");

    // Displays with windows in screen order; the fallback only for an outcome to acknowledge.
    const std::vector<std::string> screens = {"display-B", "display-A", "display-C"};
    // The result follows the screens, B before A, although the profile lists A first. display-X
    // has a window but is not among the screens, so it gets no card, and the fallback is not
    // needed.
    EXPECT_EQ(Workspace::overlayDisplayIdentifiers(activity, screens, "display-C"),
              (std::vector<std::string>{"display-B", "display-A"}));
    // Neither row can place a card: one display is not connected and the other has no windows.
    // What follows therefore depends on the fallback alone.
    auto nowhere = overlayActivity({overlayRow(2, "display-gone"), overlayRow(0, "display-A")}, Phase::finished);
    nowhere.progress->setResult(overlayResult(Status::completed));
    EXPECT_TRUE(Workspace::overlayDisplayIdentifiers(nowhere, screens, "display-C").empty());
    nowhere.progress->setPhase(Phase::failed);
    EXPECT_EQ(Workspace::overlayDisplayIdentifiers(nowhere, screens, "display-C"),
              std::vector<std::string>{"display-C"});
    // A fallback that is not connected gives way to the first screen, so the outcome can still be
    // acknowledged.
    EXPECT_EQ(Workspace::overlayDisplayIdentifiers(nowhere, screens, "display-Z"),
              std::vector<std::string>{"display-B"});
    // With no screens at all the list is empty, even for a failure.
    EXPECT_TRUE(Workspace::overlayDisplayIdentifiers(nowhere, {}, std::nullopt).empty());
}

TEST(WorkspaceRestoreStatusView, TierBoundaries) {
    struct Case {
        double width;
        double height;
        bool compact;
        double contentWidth;
        double gridHeight;
    };
    // Below 900 wide or 650 high is compact. Compact takes 40 off the width and 220 off the
    // height, the regular tier 96 and 290: 900 × 650 gives 804 and 360. Width is held between 1
    // and 820, and the grid is at least 120 high, so 30 × 30 gives 1 and 120. Crossing from 649 to
    // 650 makes the grid lower, 429 to 360.
    const std::vector<Case> cases = {
        {1440, 900, false, 820, 610}, {1440, 640, true, 820, 420}, {899, 1000, true, 820, 780},
        {1440, 649, true, 820, 429},  {900, 650, false, 804, 360}, {100, 100, true, 60, 120},
        {30, 30, true, 1, 120},
    };
    for (const auto& c : cases) {
        const auto metrics = Model::metrics(c.width, c.height);
        EXPECT_EQ(metrics.compact, c.compact) << c.width << "x" << c.height;
        EXPECT_EQ(metrics.contentWidth, c.contentWidth) << c.width << "x" << c.height;
        EXPECT_EQ(metrics.gridHeight, c.gridHeight) << c.width << "x" << c.height;
    }
    // The share is 0.72, and 0.8 is the length of the iris dismissal plan.
    EXPECT_NEAR(Model::dismissalFadeShare * 0.8, 0.576, 1e-12);
}

TEST(WorkspaceRestoreStatusView, LastRunningSnapshotFreezesAtTheEnd) {
    auto row = overlayRow(1, "display-1", BindingPhase::pending, true);
    row.windows[0].entryOrder = 1;
    row.windows[0].appName = "Mail";
    auto activity = overlayActivity({row}, Phase::restoring);
    // Not const, unlike the other cards, because noteSnapshot() changes what the card remembers.
    Model card(activity, "display-1");
    card.noteSnapshot();
    EXPECT_EQ(card.lastRunningSnapshot(), (Model::StatusSnapshot{"Mail", "Restoring windows…"}));
    activity.progress->setPhase(Phase::focusing);
    card.noteSnapshot();
    EXPECT_EQ(card.lastRunningSnapshot(), (Model::StatusSnapshot{"Finishing…", "Focusing windows…"}));
    activity.progress->setPhase(Phase::finished);
    activity.progress->setResult(overlayResult(Status::completed));
    // Called after the end, this must leave the stored snapshot alone, so the card still has the
    // running text to fade out from while statusSnapshot() already reports the outcome.
    card.noteSnapshot();
    EXPECT_EQ(card.lastRunningSnapshot(), (Model::StatusSnapshot{"Finishing…", "Focusing windows…"}));
    EXPECT_EQ(card.statusSnapshot().title, "Restored");
}

} // namespace WorkspaceRestoreStatusModelTests
