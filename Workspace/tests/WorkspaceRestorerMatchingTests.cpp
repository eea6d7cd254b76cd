#include "Platform/Concurrency/TaskContext.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/tests/RestoreTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerMatchingTests {

using namespace Workspace;
using namespace RestoreTesting;
using Policy = WorkspaceWindowIDRegistry::ClaimPolicy;

// A saved window of the application "com.example.app<pid>" at a frame on DISPLAY-A.
AXWindowSnapshot savedWindow(std::int32_t pid, CGRect frame = CGRectMake(10, 20, 300, 200)) {
    auto window = WorkspaceTesting::window("com.example.app" + std::to_string(pid));
    window.frame = frame;
    window.normalizedFrame = CGRectMake(frame.origin.x / 1440, frame.origin.y / 876, frame.size.width / 1440,
                                        frame.size.height / 876);
    window.display = WorkspaceTesting::display("DISPLAY-A");
    return window;
}

AXLiveWindowSnapshot placed(AXLiveWindowSnapshot live, CGRect frame) {
    live.snapshot.frame = frame;
    return live;
}

AXLiveWindowSnapshot titled(AXLiveWindowSnapshot live, std::string title) {
    live.title = std::move(title);
    return live;
}

AXWindowSnapshot titled(AXWindowSnapshot saved, std::string title) {
    saved.title = std::move(title);
    return saved;
}

AXLiveWindowSnapshot minimized(AXLiveWindowSnapshot live) {
    live.snapshot.isMinimized = true;
    return live;
}

AXLiveWindowSnapshot fullScreen(AXLiveWindowSnapshot live) {
    live.snapshot.isFullScreen = true;
    return live;
}

// One session over DISPLAY-A's desktop SPACE-A1, whose planning inventory the test sets; templates in memory.
class MatchingTest : public RestorerTest {
protected:
    MatchingTest() { AppAdapter::shared().setTemplateCollections({}); }
    ~MatchingTest() override { AppAdapter::shared().setTemplateCollections({}); }

    std::shared_ptr<WorkspaceRestoreSession> sessionWith(std::vector<AXLiveWindowSnapshot> inventory,
                                                         std::vector<AXWindowSnapshot> saved = {}) {
        desktop = desktopTask("DISPLAY-A", "SPACE-A1", std::move(saved));
        display = displayTask("DISPLAY-A", {desktop}, {"SPACE-A1"});
        auto session = makeSession({display});
        session->planningWindows = std::move(inventory);
        return session;
    }

    void claimFor(WorkspaceRestoreSession& session, const AXWindowSnapshot& window, CGWindowID windowID) {
        auto claim = registry->claim(windowID, profile.id, window.uuid, Policy::takeOver);
        session.windowClaims.insert_or_assign(window.uuid, WorkspaceRestoreWindowClaim{*claim, WorkspaceRestoreAction::sameBundleID});
    }

    void useTemplate(const std::string& bundleIdentifier, AppTemplateOperation openNewWindow,
                     std::optional<AppTemplateOperation> resolveWindow = std::nullopt) {
        AppTemplate appTemplate;
        appTemplate.templateName = "Template of " + bundleIdentifier;
        appTemplate.bundleIds = {bundleIdentifier};
        appTemplate.openNewWindowOperation = std::move(openNewWindow);
        appTemplate.resolveWindow = std::move(resolveWindow);
        templates.custom.push_back(appTemplate);
        AppAdapter::shared().setTemplateCollections(templates);
    }

    AppAdapter::TemplateCollections templates;

    std::shared_ptr<WorkspaceRestoreDesktopTask> desktop;
    std::shared_ptr<WorkspaceRestoreDisplayTask> display;
};

// MARK: - Recorded-window lookup

class MatchRecordedWindow : public MatchingTest {};

TEST_F(MatchRecordedWindow, TheRegistrysWindowOnlyWhileItIsAvailable) {
    auto emptyBundle = savedWindow(1);
    emptyBundle.appInfo.bundleIdentifier = "";
    auto windowedSaved = savedWindow(1);
    auto fullScreenSaved = savedWindow(1);
    fullScreenSaved.isFullScreen = true;
    auto other = savedWindow(1);

    struct Case {
        const char* name;
        AXWindowSnapshot saved;
        std::optional<CGWindowID> mapping;
        AXLiveWindowSnapshot live;
        bool claimedByOther;
        bool found;
        const char* logged;
    };
    std::vector<Case> cases{
        {"mapped and free", windowedSaved, 11, liveWindow(11, 1, "SPACE-A1"), false, true, ""},
        {"no mapping", windowedSaved, std::nullopt, liveWindow(11, 1, "SPACE-A1"), false, false,
         "mappedWindowID: nil reservedBySnapshotIDs: [] window: nil"},
        {"mapped to a window claimed by another saved window", windowedSaved, 11, liveWindow(11, 1, "SPACE-A1"), true,
         false, "reservedBySnapshotIDs: [\""},
        {"mapped to a window not in the inventory", windowedSaved, 12, liveWindow(11, 1, "SPACE-A1"), false, false,
         "mappedWindowID: 12 reservedBySnapshotIDs: [] window: nil"},
        {"mapped to another application's window", windowedSaved, 11, liveWindow(11, 2, "SPACE-A1"), false, false,
         "window: windowID: 11"},
        {"an empty saved bundle is matched by the mapping alone", emptyBundle, 11, liveWindow(11, 2, "SPACE-A1"), false,
         true, ""},
        {"a windowed saved window never takes a full-screen one", windowedSaved, 11,
         fullScreen(liveWindow(11, 1, "SPACE-A1")), false, false, "fullscreen: true"},
        {"a full-screen saved window takes a windowed one", fullScreenSaved, 11, liveWindow(11, 1, "SPACE-A1"), false,
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry->forgetProfile(profile.id);
        auto session = sessionWith({c.live});
        if (c.mapping) {
            registry->replaceWindowIDs(profile.id, {{c.saved.uuid, *c.mapping}});
        }
        if (c.claimedByOther) {
            claimFor(*session, other, 11);
        }
        auto unavailableBefore = countOf({"Workspace restore recorded window unavailable", c.saved.uuid.uuidString()});
        std::optional<CGWindowID> found;
        std::exception_ptr error;
        try {
            found = restorer->matchRecordedWindow(c.saved, *session);
        } catch (...) {
            error = std::current_exception();
        }
        if (c.found) {
            EXPECT_EQ(found, c.mapping);
            continue;
        }
        const auto* missing = restoreErrorCase<WorkspaceRestoreError::MissingWindowMapping>(error);
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(missing->snapshotID, c.saved.uuid);
        auto lines = linesWith({"Workspace restore recorded window unavailable", c.saved.uuid.uuidString()});
        ASSERT_EQ(static_cast<long>(lines.size()), unavailableBefore + 1);
        EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
    }
}

// MARK: - Contexts

class MakeRestoreContexts : public MatchingTest {};

// A context shares its desktop's layout rather than copying it, and keeps it after the display tasks it was made
// from are let go (under the sanitizers a borrowed layout would be read after it was freed).
TEST_F(MakeRestoreContexts, OnePerResolvedLayoutEachKeepingItsLayout) {
    auto session = sessionWith({});
    const auto first = savedWindow(1);
    const auto second = savedWindow(2);
    auto withLayout = desktopTask("DISPLAY-B", "SPACE-B1", {first, second});
    const Foundation::UUID bindingID = withLayout->binding->id;
    auto displays = std::vector{displayTask("DISPLAY-B",
                                            {withLayout, desktopTask("DISPLAY-B", "SPACE-B2"),
                                             desktopTask("DISPLAY-B", std::nullopt, {savedWindow(3)})},
                                            {"SPACE-B1", "SPACE-B2"})};
    auto contexts = WorkspaceRestorer::makeRestoreContexts(displays, session);
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(&contexts[0]->binding, &*withLayout->binding);
    withLayout.reset();
    displays.clear();
    const auto& kept = contexts[0]->binding;
    EXPECT_EQ(kept.id, bindingID);
    ASSERT_EQ(kept.windows.size(), 2u);
    EXPECT_EQ(kept.windows[0].uuid, first.uuid);
    EXPECT_EQ(kept.windows[1].uuid, second.uuid);
    EXPECT_EQ(contexts[0]->resolvedSpace.targetSpaceUUID, "SPACE-B1");
}

// MARK: - Adapter resolution

class ResolveAdapterWindow : public MatchingTest {
protected:
    std::pair<std::optional<CGWindowID>, std::exception_ptr> resolve(const std::shared_ptr<WorkspaceRestoreSession>& session,
                                                                      const AXWindowSnapshot& saved) {
        auto context = WorkspaceRestorer::makeRestoreContexts({display}, session).front();
        std::optional<CGWindowID> found;
        std::exception_ptr error;
        run([&]() -> Task<void> {
            auto resolving = [&]() -> Task<void> {
                auto choosing = restorer->resolveAdapterWindow(saved, context);
                found = co_await std::move(choosing);
            };
            auto failing = failureOf(resolving);
            error = co_await std::move(failing);
        });
        return {found, error};
    }
};

TEST_F(ResolveAdapterWindow, NearestCentreByRankThenSquaredDistanceThenLowerNumber) {
    auto windowed = savedWindow(1, CGRectMake(100, 100, 200, 100));
    auto fullScreenSaved = savedWindow(1, CGRectMake(100, 100, 200, 100));
    fullScreenSaved.isFullScreen = true;
    auto onB = [](AXLiveWindowSnapshot live) {
        live.snapshot.display = WorkspaceTesting::display("DISPLAY-B", CGRectMake(1440, 0, 1440, 900));
        return live;
    };
    struct Case {
        const char* name;
        AXWindowSnapshot saved;
        std::vector<AXLiveWindowSnapshot> inventory;
        CGWindowID expected;
    };
    std::vector<Case> cases{
        {"the nearest centre", windowed,
         {placed(liveWindow(11, 1, "SPACE-A1"), CGRectMake(700, 500, 200, 100)),
          placed(liveWindow(12, 1, "SPACE-A1"), CGRectMake(110, 130, 200, 100))},
         12},
        {"equal squared distances: the lower number, whatever the order", windowed,
         {placed(liveWindow(15, 1, "SPACE-A1"), CGRectMake(90, 100, 200, 100)),
          placed(liveWindow(14, 1, "SPACE-A1"), CGRectMake(110, 100, 200, 100))},
         14},
        {"a later candidate only replaces when strictly nearer", windowed,
         {placed(liveWindow(13, 1, "SPACE-A1"), CGRectMake(100, 90, 200, 100)),
          placed(liveWindow(16, 1, "SPACE-A1"), CGRectMake(100, 110, 200, 100))},
         13},
        {"full screen on the target display beats nearer ones elsewhere", fullScreenSaved,
         {placed(liveWindow(21, 1, "SPACE-A1"), CGRectMake(100, 100, 200, 100)),
          onB(fullScreen(placed(liveWindow(22, 1, "SPACE-B1"), CGRectMake(100, 100, 200, 100)))),
          fullScreen(placed(liveWindow(23, 1, "SPACE-A1"), CGRectMake(900, 600, 200, 100)))},
         23},
        {"full screen on another display beats a windowed one", fullScreenSaved,
         {placed(liveWindow(21, 1, "SPACE-A1"), CGRectMake(100, 100, 200, 100)),
          onB(fullScreen(placed(liveWindow(22, 1, "SPACE-B1"), CGRectMake(900, 600, 200, 100))))},
         22},
        {"the saved title beats a nearer window and another desktop", titled(windowed, "Report"),
         {titled(placed(liveWindow(24, 1, "SPACE-A1"), CGRectMake(100, 100, 200, 100)), "Draft"),
          titled(placed(liveWindow(25, 1, "SPACE-A2"), CGRectMake(900, 600, 200, 100)), "Report")},
         25},
        {"a minimised window is put away, unless it shows the saved title", titled(windowed, "Notes"),
         {minimized(titled(placed(liveWindow(28, 1, "SPACE-A1"), CGRectMake(100, 100, 200, 100)), "Shopping")),
          minimized(titled(placed(liveWindow(29, 1, "SPACE-A1"), CGRectMake(900, 600, 200, 100)), "Notes")),
          placed(liveWindow(30, 1, "SPACE-A1"), CGRectMake(700, 500, 200, 100))},
         29},
        {"among windows of one title the target desktop first", titled(windowed, "zsh"),
         {titled(placed(liveWindow(26, 1, "SPACE-A2"), CGRectMake(100, 100, 200, 100)), "zsh"),
          titled(placed(liveWindow(27, 1, "SPACE-A1"), CGRectMake(900, 600, 200, 100)), "zsh")},
         27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = sessionWith(c.inventory, {c.saved});
        auto [found, error] = resolve(session, c.saved);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(found, c.expected);
    }
}

TEST_F(ResolveAdapterWindow, UnusableOrClaimedWindowsAreListedButNeverCandidates) {
    auto saved = savedWindow(1);
    auto noSpace = liveWindow(31, 1, std::nullopt);
    auto noDisplay = liveWindow(32, 1, "SPACE-A1", "");
    auto zeroWidth = placed(liveWindow(33, 1, "SPACE-A1"), CGRectMake(0, 0, 0, 100));
    auto fullScreenLive = fullScreen(liveWindow(34, 1, "SPACE-A1"));
    auto claimed = liveWindow(35, 1, "SPACE-A1");
    auto otherApplication = liveWindow(36, 2, "SPACE-A1");
    auto session = sessionWith({noSpace, noDisplay, zeroWidth, fullScreenLive, claimed, otherApplication}, {saved});
    claimFor(*session, savedWindow(1), 35);

    auto [found, error] = resolve(session, saved);
    const auto* notFound = restoreErrorCase<WorkspaceRestoreError::BundleWindowNotFound>(error);
    ASSERT_NE(notFound, nullptr);
    EXPECT_EQ(notFound->bundleIdentifier, "com.example.app1");
    EXPECT_EQ(countOf({"Workspace restore application candidates", saved.uuid.uuidString(),
                       "applicationWindowIDs: [31, 32, 33, 34, 35] candidateWindowIDs: []"}),
              1);

    // An empty bundle identifier considers exactly the windows whose identifier is empty too.
    auto unknown = savedWindow(1);
    unknown.appInfo.bundleIdentifier = "";
    auto unnamed = liveWindow(41, 3, "SPACE-A1");
    unnamed.snapshot.appInfo.bundleIdentifier = "";
    session = sessionWith({liveWindow(40, 1, "SPACE-A1"), unnamed}, {unknown});
    auto [chosen, failure] = resolve(session, unknown);
    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(chosen, 41U);
}

// The program or the Mac started again since the recording, so the registry knows none of the windows: a template
// that opens windows but resolves none does not make the restore open one beside the window that is there.
TEST_F(ResolveAdapterWindow, ATemplateThatResolvesNoWindowLeavesTheChoiceToTheNearestRule) {
    useTemplate("com.example.app1", AppTemplateOperation::commandN());
    auto saved = savedWindow(1);
    auto session = sessionWith({placed(liveWindow(11, 1, "SPACE-A1"), CGRectMake(700, 500, 200, 100)),
                                placed(liveWindow(12, 1, "SPACE-A1"), CGRectMake(10, 20, 300, 200))},
                               {saved});
    auto [found, error] = resolve(session, saved);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(found, 12U);
}

// A window showing the title of another saved window of the application, which has no window yet, is that one's:
// a saved window whose own window was closed does not take it, though it is the only window left.
TEST_F(ResolveAdapterWindow, AWindowShowingAnUnclaimedSiblingsTitleIsLeftToIt) {
    auto closed = titled(savedWindow(1), "Documentation");
    auto sibling = titled(savedWindow(1, CGRectMake(500, 300, 300, 200)), "Start Page");
    auto startPage = titled(placed(liveWindow(11, 1, "SPACE-A1"), CGRectMake(500, 300, 300, 200)), "Start Page");
    auto untitled = placed(liveWindow(13, 1, "SPACE-A1"), CGRectMake(900, 300, 300, 200));

    auto session = sessionWith({startPage}, {closed, sibling});
    auto [found, error] = resolve(session, closed);
    EXPECT_FALSE(found);
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::BundleWindowNotFound>(error), nullptr);
    EXPECT_EQ(countOf({"Workspace restore application candidates", closed.uuid.uuidString(),
                       "applicationWindowIDs: [11] candidateWindowIDs: []"}),
              1);
    // The sibling itself takes it.
    auto [own, failure] = resolve(session, sibling);
    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(own, 11U);

    // An untitled window is nobody's in particular.
    session = sessionWith({startPage, untitled}, {closed, sibling});
    auto [chosen, fault] = resolve(session, closed);
    EXPECT_EQ(fault, nullptr);
    EXPECT_EQ(chosen, 13U);
    // Once the sibling has a window of its own, its title holds no other.
    claimFor(*session, sibling, 13);
    auto [freed, freedFault] = resolve(session, closed);
    EXPECT_EQ(freedFault, nullptr);
    EXPECT_EQ(freed, 11U);
}

// A window showing another title than the saved one stands in for it only where the application would give it no
// window of its own: its template reuses windows, or it has none. A template that opens windows opens the saved one
// instead; a window showing the saved title is taken whatever the template.
TEST_F(ResolveAdapterWindow, AWindowOfAnotherTitleStandsInOnlyWhereTheApplicationOpensNoneOfItsOwn) {
    useTemplate("com.example.app2", AppTemplateOperation::commandN());
    useTemplate("com.example.app3", AppTemplateOperation::appleScript("tell application id \"x\" to make new document"));
    useTemplate("com.example.app4", AppTemplateOperation::reuseExisting());
    auto near = CGRectMake(20, 30, 300, 200);
    auto far = CGRectMake(900, 500, 300, 200);
    struct Case {
        const char* name;
        std::int32_t application;
        std::vector<AXLiveWindowSnapshot> inventory;
        std::optional<CGWindowID> expected;
    };
    std::vector<Case> cases{
        {"no template: another document stands in", 1,
         {titled(placed(liveWindow(11, 1, "SPACE-A1"), near), "Other.txt")}, 11},
        {"no template: an untitled window stands in", 1, {placed(liveWindow(12, 1, "SPACE-A1"), near)}, 12},
        {"a template that reuses windows: another document stands in", 4,
         {titled(placed(liveWindow(13, 4, "SPACE-A1"), near), "Other.txt")}, 13},
        {"Command-N: another document is not taken", 2,
         {titled(placed(liveWindow(14, 2, "SPACE-A1"), near), "Other.txt")}, std::nullopt},
        {"a script that opens windows: an untitled one is not taken", 3,
         {placed(liveWindow(15, 3, "SPACE-A1"), near)}, std::nullopt},
        {"Command-N: the saved title is taken, far off, before a nearer other document", 2,
         {titled(placed(liveWindow(16, 2, "SPACE-A1"), near), "Other.txt"),
          titled(placed(liveWindow(17, 2, "SPACE-A1"), far), "Report")},
         17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = titled(savedWindow(c.application, near), "Report");
        auto session = sessionWith(c.inventory, {saved});
        auto [found, error] = resolve(session, saved);
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(restoreErrorCase<WorkspaceRestoreError::BundleWindowNotFound>(error) != nullptr, !c.expected);
    }
}

// After a start again the registry knows no window. A saved window whose own window was closed, planned before a
// sibling whose window now shows another title (retitled or untitled), does not take that window: it stands at
// the sibling's place, so it is the sibling's. A window standing nearest the closed one's place is the closed one's.
TEST_F(ResolveAdapterWindow, AWindowOfAnotherTitleGoesToTheSavedPlaceItStandsNearest) {
    auto closed = titled(savedWindow(1, CGRectMake(20, 30, 300, 200)), "Letter");
    auto sibling = titled(savedWindow(1, CGRectMake(800, 400, 300, 200)), "Notes draft");
    auto retitled = titled(placed(liveWindow(11, 1, "SPACE-A1"), CGRectMake(800, 400, 300, 200)), "Notes draft 2");
    auto untitled = placed(liveWindow(12, 1, "SPACE-A1"), CGRectMake(790, 410, 300, 200));
    auto nearClosed = titled(placed(liveWindow(13, 1, "SPACE-A1"), CGRectMake(40, 30, 300, 200)), "Other.txt");
    for (const auto& standing : {retitled, untitled}) {
        SCOPED_TRACE(standing.windowID);
        auto session = sessionWith({standing}, {closed, sibling});
        auto [taken, error] = resolve(session, closed);
        EXPECT_FALSE(taken);
        EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::BundleWindowNotFound>(error), nullptr);
        auto [own, failure] = resolve(session, sibling);
        EXPECT_EQ(failure, nullptr);
        EXPECT_EQ(own, standing.windowID);
    }
    auto session = sessionWith({retitled, nearClosed}, {closed, sibling});
    auto [found, error] = resolve(session, closed);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(found, 13U);
}

// MARK: - Claims

class ClaimRestoreWindow : public MatchingTest {};

TEST_F(ClaimRestoreWindow, EachRefusalLeavesRegistryAndSessionUnchanged) {
    auto zeroWidth = savedWindow(1, CGRectMake(10, 20, 0, 200));
    auto windowed = savedWindow(1);
    auto first = savedWindow(1);
    struct Case {
        const char* name;
        AXWindowSnapshot saved;
        CGWindowID windowID;
        const char* logged;
        std::function<bool(const std::exception_ptr&)> expected;
    };
    std::vector<Case> cases{
        {"a saved frame of zero width", zeroWidth, 11, "Workspace restore claim rejected invalid frame",
         [](const auto& e) { return restoreErrorCase<WorkspaceRestoreError::InvalidSnapshotFrame>(e) != nullptr; }},
        {"a window not in the inventory", windowed, 99, "Workspace restore claim rejected window state",
         [](const auto& e) { return restoreErrorCase<WorkspaceRestoreError::LiveWindowNotRestorable>(e) != nullptr; }},
        {"a full-screen window for a windowed one", windowed, 12, "Workspace restore claim rejected window state",
         [](const auto& e) { return restoreErrorCase<WorkspaceRestoreError::LiveWindowNotRestorable>(e) != nullptr; }},
        {"a window another saved window holds", windowed, 11, "Workspace restore claim rejected duplicate window",
         [](const auto& e) { return restoreErrorCase<WorkspaceRestoreError::DuplicateLiveWindow>(e) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = sessionWith({liveWindow(11, 1, "SPACE-A1"), fullScreen(liveWindow(12, 1, "SPACE-A1"))});
        session->windowClaims.insert_or_assign(
            first.uuid, restorer->claimRestoreWindow(11, first, WorkspaceRestoreAction::sameWindowID, *session));
        auto claimsBefore = session->windowClaims;
        auto stateBefore = registry->withLock([](auto& locked) { return locked.state(); });
        auto rejectedBefore = countOf({c.logged, c.saved.uuid.uuidString()});
        std::exception_ptr error;
        try {
            restorer->claimRestoreWindow(c.windowID, c.saved, WorkspaceRestoreAction::sameBundleID, *session);
        } catch (...) {
            error = std::current_exception();
        }
        EXPECT_TRUE(c.expected(error));
        EXPECT_EQ(countOf({c.logged, c.saved.uuid.uuidString()}), rejectedBefore + 1);
        EXPECT_EQ(session->windowClaims, claimsBefore);
        EXPECT_EQ(registry->withLock([](auto& locked) { return locked.state(); }), stateBefore);
        registry->forgetProfile(profile.id);
    }
}

TEST_F(ClaimRestoreWindow, TakesOverFromAnotherProfileAndReplacesTheSavedWindowsEarlierClaim) {
    Foundation::UUID otherProfile;
    Foundation::UUID otherSnapshot;
    registry->claim(11, otherProfile, otherSnapshot, Policy::takeOver);
    auto saved = savedWindow(1);
    auto session = sessionWith({liveWindow(11, 1, "SPACE-A1"), liveWindow(12, 1, "SPACE-A1")});

    auto taken = restorer->claimRestoreWindow(11, saved, WorkspaceRestoreAction::sameWindowID, *session);
    ASSERT_TRUE(taken.claim.previousOwner);
    EXPECT_EQ(taken.claim.previousOwner->profileID, otherProfile);
    EXPECT_EQ(taken.claim.previousOwner->snapshotUUID, otherSnapshot);
    EXPECT_EQ(session->windowClaims.at(saved.uuid), taken);
    EXPECT_EQ(countOf({"Workspace restore window claimed", saved.uuid.uuidString(), "action: sameWindowID",
                       "windowID: 11 pid: 1"}),
              1);

    auto again = restorer->claimRestoreWindow(12, saved, WorkspaceRestoreAction::sameBundleID, *session);
    EXPECT_EQ(session->windowClaims.size(), 1U);
    EXPECT_EQ(session->windowClaims.at(saved.uuid).claim.windowID, 12U);
    EXPECT_EQ(session->windowClaims.at(saved.uuid).action, WorkspaceRestoreAction::sameBundleID);
    EXPECT_EQ(again.claim.previousOwnedWindowID, 11U);

    // A cancelled task claims nothing and writes no line.
    auto another = savedWindow(1);
    std::exception_ptr error;
    run([&]() -> Task<void> {
        Concurrency::TaskContext::current()->cancel();
        try {
            restorer->claimRestoreWindow(11, another, WorkspaceRestoreAction::sameWindowID, *session);
        } catch (...) {
            error = std::current_exception();
        }
        co_return;
    });
    EXPECT_TRUE(isCancellation(error));
    EXPECT_EQ(countOf({another.uuid.uuidString()}), 0);
    EXPECT_EQ(session->windowClaims.size(), 1U);
}

// MARK: - Planning a desktop's windows

class MatchRestoreDesktopWindows : public MatchingTest {
protected:
    void match(const std::shared_ptr<WorkspaceRestoreSession>& session) {
        run([&]() -> Task<void> {
            auto matching = restorer->matchRestoreDesktopWindows(desktop, display, session);
            co_await std::move(matching);
        });
    }
    // The planned actions as text, one group per application: "existing 11", "openNewWindow", "launchApplication".
    std::vector<std::vector<std::string>> planned() const {
        std::vector<std::vector<std::string>> groups;
        for (const auto& group : desktop->windowActions) {
            groups.emplace_back();
            for (const auto& action : group) {
                if (const auto* existing = action.asExisting()) {
                    groups.back().push_back("existing " + std::to_string(existing->liveWindow.windowID));
                } else {
                    groups.back().push_back(action.asLaunch()->method.description());
                }
            }
        }
        return groups;
    }
};

TEST_F(MatchRestoreDesktopWindows, TheMoveRuleAtTwoPoints) {
    // The claimed window's saved part against the target frame (10, 20, 300, 200).
    struct Case {
        const char* name;
        CGRect liveFrame;
        bool move;
    };
    std::vector<Case> cases{
        {"in place", CGRectMake(10, 20, 300, 200), false},
        {"1.99 pt off in x", CGRectMake(11.99, 20, 300, 200), false},
        {"2.0 pt off in x", CGRectMake(12, 20, 300, 200), true},
        {"2.0 pt off in height", CGRectMake(10, 20, 300, 202), true},
        {"1.99 pt off in width and y", CGRectMake(10, 18.01, 301.99, 200), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = savedWindow(1);
        auto session = sessionWith({placed(liveWindow(11, 1, "SPACE-A1"), c.liveFrame)}, {saved});
        claimFor(*session, saved, 11);
        match(session);
        ASSERT_EQ(planned(), (std::vector<std::vector<std::string>>{{"existing 11"}}));
        const auto& plan = desktop->windowActions[0][0].asExisting()->plan;
        EXPECT_EQ(plan.requiresWindowMove, c.move);
        EXPECT_EQ(plan.targetFrame, CGRectMake(10, 20, 300, 200));
        EXPECT_EQ(plan.action, "sameBundleID");
        EXPECT_TRUE(plan.usedFallback);
        // The counts match, so only a move asks for the layout.
        EXPECT_EQ(desktop->requiresLayoutRestore, c.move);
        registry->forgetProfile(profile.id);
    }
}

TEST_F(MatchRestoreDesktopWindows, StateRulesForTheLayoutFlag) {
    struct Case {
        const char* name;
        std::function<void(AXWindowSnapshot&)> saved;
        std::function<void(AXLiveWindowSnapshot&)> live;
        bool move;
        bool layout;
    };
    std::vector<Case> cases{
        {"floating where the saved one is not: no move, but the layout", [](auto&) {},
         [](auto& live) { live.snapshot.isFloating = true; }, false, true},
        {"minimised both, floating differs: the layout is left alone",
         [](auto& saved) { saved.isMinimized = true; },
         [](auto& live) {
             live.snapshot.isMinimized = true;
             live.snapshot.isFloating = true;
         },
         false, false},
        {"full screen saved, windowed live: a move", [](auto& saved) { saved.isFullScreen = true; }, [](auto&) {},
         true, true},
        {"on another desktop: a move", [](auto&) {}, [](auto& live) { live.spaceUUID = "SPACE-A2"; }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = savedWindow(1);
        c.saved(saved);
        auto live = liveWindow(11, 1, "SPACE-A1");
        c.live(live);
        // A second window of the application keeps the counts equal whatever the state of the first.
        auto saved2 = savedWindow(1);
        saved2.isMinimized = true;
        auto session = sessionWith({live}, {saved, saved2});
        session->planningWindows.push_back(liveWindow(12, 1, "SPACE-A2"));
        claimFor(*session, saved, 11);
        match(session);
        ASSERT_FALSE(desktop->windowActions.empty());
        ASSERT_FALSE(desktop->windowActions[0].empty());
        const auto* existing = desktop->windowActions[0][0].asExisting();
        ASSERT_NE(existing, nullptr);
        EXPECT_EQ(existing->plan.requiresWindowMove, c.move);
        EXPECT_EQ(desktop->requiresLayoutRestore, c.layout);
        registry->forgetProfile(profile.id);
    }
}

TEST_F(MatchRestoreDesktopWindows, LaunchMethodsByTemplateAndRunningApplication) {
    useTemplate("com.example.app3", AppTemplateOperation::shell("open -n -b com.example.app3"));
    useTemplate("com.example.app4", AppTemplateOperation::appleScript("tell application \"App4\" to make new document"));
    useTemplate("com.example.app5", AppTemplateOperation::reuseExisting());
    useTemplate("com.example.app6", AppTemplateOperation::reuseExisting());
    useTemplate("com.example.app7", AppTemplateOperation::commandN());
    useTemplate("com.example.app8", AppTemplateOperation::commandN());
    // Applications 2, 5 and 8 have no live window; 1, 3, 4, 6 and 7 do (on another desktop).
    std::vector<AXLiveWindowSnapshot> inventory;
    for (std::int32_t pid : {1, 3, 4, 6, 7}) {
        inventory.push_back(liveWindow(100 + static_cast<CGWindowID>(pid), pid, "SPACE-A2"));
    }
    std::vector<AXWindowSnapshot> saved;
    for (std::int32_t pid = 1; pid <= 8; ++pid) {
        saved.push_back(savedWindow(pid));
    }
    auto session = sessionWith(inventory, saved);
    match(session);

    std::vector<std::vector<std::string>> expected{
        {}, {"launchApplication"}, {"openNewWindow"}, {"openNewWindow"},
        {"launchApplication"}, {}, {"openNewWindow"}, {"openNewWindow"}};
    EXPECT_EQ(planned(), expected);
    auto commandOf = [&](std::size_t group) { return desktop->windowActions[group][0].asLaunch()->method.command; };
    ASSERT_TRUE(commandOf(2));
    EXPECT_EQ(commandOf(2)->kind, WLOpenNewWindow::Command::Kind::script);
    EXPECT_EQ(commandOf(2)->script, WLLaunchApplication::shell("open -n -b com.example.app3"));
    EXPECT_EQ(commandOf(3)->script.kind, WLLaunchApplication::Kind::appleScript);
    EXPECT_EQ(commandOf(6)->kind, WLOpenNewWindow::Command::Kind::commandN);
    // A running application with no way to a new window: a warning each.
    std::vector<WorkspaceRestoreIssueCode> codes;
    for (const auto& issue : desktop->bindingResult.issues) {
        codes.push_back(issue.code);
        EXPECT_EQ(issue.severity, WorkspaceRestoreIssueSeverity::warning);
    }
    EXPECT_EQ(codes, (std::vector<WorkspaceRestoreIssueCode>{WorkspaceRestoreIssueCode::bundleWindowNotFound,
                                                             WorkspaceRestoreIssueCode::bundleWindowNotFound}));
    EXPECT_TRUE(desktop->requiresLayoutRestore);
    EXPECT_TRUE(desktop->allowedMissingSnapshotIDs.empty());
}

TEST_F(MatchRestoreDesktopWindows, WithOpeningDisabledMissingWindowsAreOmittedAndAllowed) {
    profile.launchMissingWindows = false;
    auto runningSaved = savedWindow(1);
    auto missingSaved = savedWindow(2);
    auto invalid = savedWindow(3, CGRectMake(0, 0, 0, 0));
    invalid.appInfo.bundleIdentifier = "";
    // Already in place, so nothing else asks for the layout.
    auto session = sessionWith({liveWindow(11, 1, "SPACE-A1")}, {runningSaved, missingSaved, invalid});
    claimFor(*session, runningSaved, 11);
    progress->seedRows(profile, {*desktop->binding});
    match(session);

    EXPECT_EQ(planned(), (std::vector<std::vector<std::string>>{{"existing 11"}, {}, {}}));
    EXPECT_EQ(desktop->allowedMissingSnapshotIDs, std::set<Foundation::UUID>{missingSaved.uuid});
    ASSERT_EQ(desktop->bindingResult.issues.size(), 2U);
    const auto& omitted = desktop->bindingResult.issues[0];
    EXPECT_EQ(omitted.code, WorkspaceRestoreIssueCode::newWindowNotAllowed);
    EXPECT_EQ(omitted.severity, WorkspaceRestoreIssueSeverity::success);
    EXPECT_EQ(omitted.outcome, WorkspaceRestoreIssueOutcome::failed);
    EXPECT_EQ(omitted.snapshotUUID, missingSaved.uuid);
    // An invalid frame is reported before the empty bundle identifier.
    EXPECT_EQ(desktop->bindingResult.issues[1].code, WorkspaceRestoreIssueCode::invalidSnapshotFrame);
    EXPECT_EQ(countOf({"Workspace restore action omitted", missingSaved.uuid.uuidString(),
                       "reason: no planning claim and launchMissingWindows disabled allowed: true"}),
              1);
    const auto& rows = progress->bindings();
    ASSERT_EQ(rows.size(), 1U);
    auto row = std::find_if(rows[0].windows.begin(), rows[0].windows.end(),
                            [&](const auto& window) { return window.id == missingSaved.uuid; });
    ASSERT_NE(row, rows[0].windows.end());
    EXPECT_EQ(row->phase, WorkspaceRestoreProgress::WindowPhase::success);
    EXPECT_EQ(row->issueCode, WorkspaceRestoreIssueCode::newWindowNotAllowed);
    // Counts differ (two saved windows have no live window), which alone asks for the layout.
    EXPECT_TRUE(desktop->result.requiresTargetSpaceWindowCountChange);
}

TEST_F(MatchRestoreDesktopWindows, AClaimWhoseWindowLeftTheInventoryIsTreatedAsMissing) {
    auto saved = savedWindow(2);
    auto session = sessionWith({}, {saved});
    claimFor(*session, saved, 77);
    match(session);
    EXPECT_EQ(planned(), (std::vector<std::vector<std::string>>{{"launchApplication"}}));
    EXPECT_EQ(countOf({"Workspace restore action planned", saved.uuid.uuidString(), "action: launchApplication",
                       "reason: no planning claim"}),
              1);
}

} // namespace WorkspaceRestorerMatchingTests
