/*
 * Checks the requests that carry restored layouts, floating states and commits from the provider
 * to the companion within one restore session. Each test begins a session with the companion and
 * asks isRestoredLayoutReady for a desktop, which registers that desktop's target; the later calls
 * look the target up and fail with invalidSession when it is missing. The recording service keeps
 * what arrived, and outcomeOf turns a thrown error into a text that can be compared. Failures
 * differ in effect: some errors are passed on to the caller, while a timeout makes the provider
 * standalone.
 */
#include "Deskloom/tests/EnvironmentProviderTesting.hpp"

#include "Workspace/Restore/WorkspaceRestoreDefines.hpp"

#include <gtest/gtest.h>

namespace DeskloomWorkspaceEnvironmentProviderLayoutsTests {

using namespace EnvironmentProviderTesting;
using Case = VantrelIPCError::Case;
using Status = Workspace::WorkspaceRestoreResultStatus;
using Workspace::WorkspaceRestorePlan;
using Workspace::WorkspaceRestoreResult;

class DeskloomWorkspaceEnvironmentProviderLayouts : public ProviderTest {
protected:
    WorkspaceRestorePlan plan(const std::string& title, bool floating = false) const {
        WorkspaceRestorePlan made;
        made.liveWindowID = windowTitled(title);
        made.targetFrame = CGRectMake(10, 20, 300, 400);
        made.isFloating = floating;
        made.isFilledScreen = !floating;
        made.restoresWindowState = true;
        return made;
    }
    static std::vector<CGWindowID> windowNumbers(const std::vector<VantrelIPC::VantrelRestoreWindow>& windows) {
        std::vector<CGWindowID> numbers;
        for (const auto& window : windows) {
            numbers.push_back(window.identity.windowID);
        }
        return numbers;
    }
};

TEST_F(DeskloomWorkspaceEnvironmentProviderLayouts, BindingLayouts) {
    struct Row {
        std::string name;
        Status status;
        std::vector<std::string> restored;
        std::vector<std::string> plans;
        std::vector<std::string> live;
        std::string outcome;
        // Nothing: no request.
        std::optional<std::vector<std::string>> sent;
        std::string warning;
    };
    // An empty list of sent windows still means one request, while no list means none: the first
    // row sends a layout without windows, the warning row sends nothing. Windows go out in the
    // order of the plans, as the partially completed row shows: restored as Right, Left, planned
    // as Left, Right, and sent as Left, Right. A restored window must have a plan and be live, or
    // the call fails before anything is sent.
    const std::vector<Row> rows = {
        {"no restored windows", Status::completed, {}, {"Left"}, {}, "ok", std::vector<std::string>{}, ""},
        {"an unrestored plan is left out", Status::completed, {"Left"}, {"Right", "Left"}, {"Left", "Right"}, "ok",
         std::vector<std::string>{"Left"}, ""},
        {"a restored window without a plan", Status::completed, {"Left", "Right"}, {"Left"}, {"Left", "Right"},
         "invalidMessage", std::nullopt, "Vantrel restore layout plan mismatch"},
        {"partially completed", Status::partiallyCompleted, {"Right", "Left"}, {"Left", "Right"}, {"Right", "Left"},
         "ok", std::vector<std::string>{"Left", "Right"}, ""},
        {"warning", Status::warning, {"Left"}, {"Left"}, {"Left"}, "ok", std::nullopt, ""},
        {"cancelled", Status::cancelled, {"Left"}, {"Left"}, {"Left"}, "ok", std::nullopt, ""},
        {"a plan's window not live", Status::completed, {"Left"}, {"Left"}, {"Right"}, "windowIdentityChanged",
         std::nullopt, "Vantrel restore layout identity missing stage: applyBindingLayout"},
    };
    WorkspaceRestoreResult duplicated;
    duplicated.restoredWindowIDs = {windowTitled("Left")};
    duplicated.plans = {plan("Left")};
    // Same window number as the real Left but another process and launch date. It is placed first
    // in the live list, so the identity that is sent tells which of the two was taken.
    auto stale = liveWindow("Left", A1);
    stale.snapshot.appInfo.pid = 4242;
    stale.processLaunchDate = Foundation::Date{1000};
    const auto duplicates = windowsOf(stale, liveWindow("Left", A1));
    const VantrelIPC::VantrelWindowIdentity staleIdentity{windowTitled("Left"), 4242, Foundation::Date{1000}};
    run([&]() -> Task<void> {
        co_await beginWithCompanion();
        // Registers A1 for the rows that follow. A2 is never asked about, which the last check
        // relies on.
        co_await provider->isRestoredLayoutReady(A1, displayA);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            WorkspaceRestoreResult result;
            result.status = row.status;
            result.layoutSnapshot = "tree";
            result.preservesTargetSpaceWindowFrames = true;
            for (const auto& title : row.restored) {
                result.restoredWindowIDs.push_back(windowTitled(title));
            }
            for (const auto& title : row.plans) {
                result.plans.push_back(plan(title));
            }
            std::vector<AXLiveWindowSnapshot> live;
            for (const auto& title : row.live) {
                live.push_back(liveWindow(title, A1));
            }
            // The session is shared by the rows, so only the requests are cleared. Calls that
            // follow an invalidMessage or windowIdentityChanged still get through, so these errors
            // leave the session with the companion in place.
            service->layouts.clear();
            // Created before the call so that it counts the call's lines. A row without a warning
            // watches for a text that is not expected and wants a count of zero.
            LoggedLines warning("WARNING", row.warning.empty() ? "no line expected here" : row.warning);
            EXPECT_EQ(co_await outcomeOf(provider->applyRestoredBindingLayout(result, live, A1)), row.outcome);
            EXPECT_EQ(service->layouts.size(), row.sent ? 1u : 0u);
            if (row.sent && !service->layouts.empty()) {
                const auto& sent = service->layouts[0];
                std::vector<CGWindowID> expected;
                for (const auto& title : *row.sent) {
                    expected.push_back(windowTitled(title));
                }
                EXPECT_EQ(windowNumbers(sent.windows), expected);
                EXPECT_EQ(sent.target, provider->targets().at(A1));
                EXPECT_EQ(sent.layoutSnapshot, std::optional<std::string>("tree"));
                EXPECT_TRUE(sent.preservesWindowFrames);
                EXPECT_FALSE(sent.requiresWindowCountChange);
            }
            EXPECT_EQ(warning.added(), row.warning.empty() ? 0 : 1);
        }

        // Two live windows with one number: the first names it.
        service->layouts.clear();
        co_await provider->applyRestoredBindingLayout(duplicated, duplicates, A1);
        CO_ASSERT_EQ(service->layouts.size(), 1u);
        EXPECT_EQ(service->layouts[0].windows[0].identity, staleIdentity);

        // A desktop that was never registered.
        LoggedLines missing("WARNING", "Vantrel restore layout target missing stage: applyBindingLayout spaceUUID: A2");
        EXPECT_EQ(co_await outcomeOf(provider->applyRestoredBindingLayout(duplicated, windowsOf(liveWindow("Left", A2)), A2)),
                  "invalidSession");
        EXPECT_EQ(missing.added(), 1);
        co_await finish();
    });
}

TEST_F(DeskloomWorkspaceEnvironmentProviderLayouts, FloatingStates) {
    // Photo has a state but no live window, and Right is live without a state. Right is therefore
    // still named in the request, but only Left, which has both, gets a state.
    const std::map<CGWindowID, bool> floating = {{windowTitled("Left"), true}, {windowTitled("Photo"), false}};
    const std::map<std::uint32_t, bool> sentStates = {{windowTitled("Left"), true}};
    WorkspaceRestoreResult restoredLeft;
    restoredLeft.restoredWindowIDs = {windowTitled("Left")};
    run([&]() -> Task<void> {
        co_await beginWithCompanion();
        co_await provider->isRestoredLayoutReady(A1, displayA);
        co_await provider->applyRestoredWindowFloatingStates(floating, windowsOf(liveWindow("Left", A1), liveWindow("Right", A1)),
                                                             A1);
        co_await provider->applyRestoredWindowFloatingStates(floating, {}, A1);
        CO_ASSERT_EQ(service->floatings.size(), 2u);
        EXPECT_EQ(service->floatings[0].windows.size(), 2u);
        EXPECT_EQ(service->floatings[0].windows[1].windowID, windowTitled("Right"));
        EXPECT_EQ(service->floatings[0].statesByWindowID, sentStates);
        EXPECT_TRUE(service->floatings[1].windows.empty());
        EXPECT_TRUE(service->floatings[1].statesByWindowID.empty());

        auto undated = liveWindow("Right", A1);
        undated.processLaunchDate.reset();
        EXPECT_EQ(co_await outcomeOf(provider->applyRestoredWindowFloatingStates(floating, windowsOf(undated), A1)),
                  "windowIdentityChanged");
        EXPECT_EQ(service->floatings.size(), 2u);

        // Standalone: nothing is sent or logged.
        failOnly(*service, "applyFloatingStates", Case::timedOut);
        // The timeout is not thrown to the caller. It turns the provider standalone, and the
        // request still counts as the third recorded one.
        co_await provider->applyRestoredWindowFloatingStates(floating, windowsOf(liveWindow("Left", A1)), A1);
        EXPECT_EQ(provider->restoreSession(), RestoreSession::standalone());
        // Created after the switch to standalone, so lines logged by the timeout itself are not
        // counted.
        LoggedLines anything("Vantrel restore");
        co_await provider->applyRestoredWindowFloatingStates(floating, windowsOf(undated), A1);
        // With the companion this would fail, since Left is restored but has no plan; standalone
        // lets it pass.
        co_await provider->applyRestoredBindingLayout(restoredLeft, {}, A1);
        EXPECT_EQ(service->floatings.size(), 3u);
        EXPECT_EQ(anything.added(), 0);
        co_await finish();
    });
}

// One desktop's commit spends only that desktop's captured windows: the other desktops, on other displays or
// later on this one, still read their logical frames and filled sizes.
TEST_F(DeskloomWorkspaceEnvironmentProviderLayouts, ACommitForgetsOnlyItsDesktop) {
    // resolveLogicalFrames is not given the provider and reaches it through this environment.
    Workspace::WorkspaceEnvironment::setProvider(provider);
    const auto external = liveWindow("External", B1);
    // Captures a frame on each of two desktops, and as the filled size of displayB the size
    // External already has. That equality is what makes External count as filling its screen.
    VantrelIPC::VantrelLayoutState state{{entry("Left", A1, CGRectMake(0, 25, 700, 875), false),
                                          entry("External", B1, CGRectMake(1440, 25, 1900, 1040), false)},
                                         {{displayB, external.frame.size}}};
    auto withDisplay = external;
    // Needed to look up the filled size, which is stored per display.
    withDisplay.snapshot.display.displayIdentifier = displayB;
    const auto externalOnly = windowsOf(withDisplay);
    run([&]() -> Task<void> {
        co_await beginWithCompanion(state);
        co_await provider->isRestoredLayoutReady(A1, displayA);
        co_await provider->isRestoredLayoutReady(B1, displayB);

        auto before = Workspace::resolveLogicalFrames(externalOnly);
        CO_ASSERT_TRUE(before[0].snapshot.logicalFrame.has_value());
        EXPECT_TRUE(before[0].snapshot.isFilledScreen);

        co_await provider->commitWindowLayout(A1);
        EXPECT_EQ(service->commits.size(), 1u);
        // A1's captured frame is spent by its commit; the checks that follow show B1's frame and
        // displayB's size untouched.
        EXPECT_FALSE(provider->logicalFrame(windowTitled("Left"), A1));
        auto after = Workspace::resolveLogicalFrames(externalOnly);
        EXPECT_EQ(after[0].snapshot.logicalFrame, before[0].snapshot.logicalFrame);
        EXPECT_TRUE(after[0].snapshot.isFilledScreen);
        EXPECT_TRUE(provider->filledScreenSize(displayB));
        // The target stays: a second commit of the desktop is sent again.
        co_await provider->commitWindowLayout(A1);
        EXPECT_EQ(service->commits.size(), 2u);

        // A rejected commit leaves the capture as it was.
        failOnly(*service, "commitLayout", Case::operationFailed);
        // operationFailed reaches the caller, unlike the timeout in the test above, which was
        // absorbed.
        EXPECT_EQ(co_await outcomeOf(provider->commitWindowLayout(B1)), "operationFailed");
        EXPECT_TRUE(provider->logicalFrame(windowTitled("External"), B1));

        // Refreshing still empties it all.
        service->failures.clear();
        service->state = VantrelIPC::VantrelLayoutState::empty();
        // Replaces the whole capture: the empty state just set holds no filled sizes, so
        // displayB's is gone. The one window number passed in is the 1 in the recorded call below.
        co_await provider->refreshLayoutState(numbersOf(windowTitled("External")));
        EXPECT_FALSE(provider->filledScreenSize(displayB));
        EXPECT_EQ(service->count("captureLayoutState 1"), 1u);

        LoggedLines missing("WARNING", "Vantrel restore layout target missing stage: commitLayout spaceUUID: A2");
        EXPECT_EQ(co_await outcomeOf(provider->commitWindowLayout(A2)), "invalidSession");
        EXPECT_EQ(missing.added(), 1);
        co_await finish();
    });
}

} // namespace DeskloomWorkspaceEnvironmentProviderLayoutsTests
