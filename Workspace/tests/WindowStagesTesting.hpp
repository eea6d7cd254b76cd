/*
 * Provides a recording runtime and a fixture for testing how a restorer treats single windows.
 * StagesRuntime forwards reads to a RuntimeDouble and applies changes to that double's window
 * list, so a later read sees the effect of an earlier change. WindowStagesTest builds a restorer
 * over it. A test calls addSaved() for its windows, then buildSession(), then claim(), then passes
 * an action from existing() to runMember(), and finally looks at stages->calls and the windows.
 * That order is needed because the desktop task is built from the saved windows and claim() writes
 * into the session.
 */
#pragma once

#include "Platform/Concurrency/TaskContext.hpp"
#include "Workspace/tests/RestoreTesting.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The per-window restore stages over a small world of windows that the runtime's changes act on, with every call
// recorded in order.
namespace WindowStagesTesting {

using namespace Workspace;
using Concurrency::Task;

// Reads and topology come from the restore double; moves, frames, minimising, full screen and launches change its
// windows. A call named in `cancelAt` cancels the running task and answers as a cancelled call does.
class StagesRuntime final : public WorkspaceRuntime {
public:
    explicit StagesRuntime(std::shared_ptr<RestoreTesting::RuntimeDouble> base) : base(std::move(base)) {}

    std::shared_ptr<RestoreTesting::RuntimeDouble> base;
    // What each Space belongs to; a move there puts the window on that display.
    std::map<std::string, std::string> displayOfSpace;
    // Entries are a name followed by its arguments, joined with colons, such as "minimize:7".
    // Calls that fail, are refused or are cancelled appear too.
    std::vector<std::string> calls;
    // Holds bare names such as "move", "frame", "minimize", "fullScreenOn" or "hide", without a
    // window number, so a refusal applies to whichever window the call is about.
    std::set<std::string> refused;
    // Compared as a prefix of the recorded entry: "move" cancels at the first move, while
    // "move:7:" waits for window 7. The trailing colon matters, as "move:7" would also match
    // window 70. It stays set, so later matching calls cancel as well.
    std::optional<std::string> cancelAt;
    // The window a launch brings up (added to the world), and what the launch reports.
    std::optional<AXLiveWindowSnapshot> launchedWindow;
    // Must be set before a launch that is not cancelled, because openWindowForSnapshot()
    // dereferences it without a check.
    std::optional<WorkspaceLaunchedWindow> launchReport;
    // A full-screen window goes to this Space.
    std::string fullScreenSpace = "SPACE-FS";
    // Applications that hang: they do not answer when asked.
    std::set<std::int32_t> unresponsive;

    // The pointer leads into the double's window list, so changes through it are seen by later
    // reads. It must not be kept across a launch, which appends to that list and may move its
    // elements.
    AXLiveWindowSnapshot* find(CGWindowID windowID) {
        for (auto& window : base->windows) {
            if (window.windowID == windowID) {
                return &window;
            }
        }
        return nullptr;
    }

    Task<std::vector<AXLiveWindowSnapshot>> prepareRestore() override { return base->prepareRestore(); }
    std::vector<CGWindowID> restoreWindowOrder() const override { return base->restoreWindowOrder(); }
    Task<std::optional<AXLiveWindowSnapshot>> liveWindowSnapshot(CGWindowID windowID) override {
        return base->liveWindowSnapshot(windowID);
    }
    Task<std::vector<AXLiveWindowSnapshot>> restoreWindowSnapshots(std::optional<std::set<CGWindowID>> ids) override {
        std::string name = "read";
        // The set yields the IDs in ascending order, so reading 7 and 3 is recorded as "read:3:7".
        // A missing set and an empty one both give plain "read".
        for (auto id : ids.value_or(std::set<CGWindowID>{})) {
            name += ":" + std::to_string(id);
        }
        // The result of record() is not used, so a cancellation here marks the task as cancelled
        // but the read still returns windows. The same holds for switching Spaces and for the
        // topology read.
        record(name);
        return base->restoreWindowSnapshots(std::move(ids));
    }
    Task<std::vector<AXLiveWindowSnapshot>> previewWindowSnapshots() override { return base->previewWindowSnapshots(); }
    Task<std::vector<AXLiveWindowSnapshot>> liveWindowSnapshots() override { return base->liveWindowSnapshots(); }
    Task<RecordingPoll> pollLiveWindows() override { return base->pollLiveWindows(); }
    std::exception_ptr recordingError() const override { return nullptr; }
    Task<bool> switchToSpace(std::string spaceKey) override {
        record("switch:" + spaceKey);
        return base->switchToSpace(std::move(spaceKey));
    }
    Task<bool> moveWindowToSpace(CGWindowID windowID, std::string spaceKey, bool) override {
        // Takes the same path as a move with a frame, so the entry is "move:7:SPACE-A2" with no
        // width at the end.
        return moveWindowToSpaceWithFrame(windowID, std::move(spaceKey), std::nullopt);
    }
    Task<bool> moveWindowToSpaceWithFrame(CGWindowID windowID, std::string spaceKey,
                                          std::optional<CGRect> frame) override {
        // A frame adds its width, cut to a whole number: 300.5 wide gives "move:7:SPACE-A2:300".
        // The position and height do not appear in the entry.
        bool cancelled = record("move:" + std::to_string(windowID) + ":" + spaceKey +
                                (frame ? ":" + std::to_string(static_cast<int>(frame->size.width)) : std::string()));
        auto* window = find(windowID);
        // Nothing has been changed at this point, so false means that the window is still where it
        // was.
        if (cancelled || !window || refused.contains("move")) {
            co_return false;
        }
        window->spaceUUID = spaceKey;
        // A Space that is missing from the map still becomes the window's Space, but the window
        // keeps its former display.
        if (auto display = displayOfSpace.find(spaceKey); display != displayOfSpace.end()) {
            window->snapshot.display = WorkspaceTesting::display(display->second);
        }
        if (frame) {
            window->snapshot.frame = *frame;
        }
        co_return true;
    }
    Task<void> applyFrame(CGRect frame, CGWindowID windowID, std::string) override {
        // Cancellation is thrown here because the call returns no value; the calls that return a
        // bool answer false instead.
        if (record("frame:" + std::to_string(windowID))) {
            throw Concurrency::CancellationError();
        }
        if (refused.contains("frame")) {
            throw WorkspaceRestoreError(WorkspaceRestoreError::FrameFailed{windowID, "", ""});
        }
        // An unknown window is passed over without an error. For a known one, setting the frame
        // also unminimizes and shows it. This touches that window alone, whereas setAppHidden()
        // acts on the whole application.
        if (auto* window = find(windowID)) {
            window->snapshot.frame = frame;
            window->snapshot.isMinimized = false;
            window->snapshot.appHidden = false;
        }
        co_return;
    }
    Task<WorkspaceLaunchedWindow> openWindowForSnapshot(AXWindowSnapshot) override {
        if (record("launch")) {
            throw Concurrency::CancellationError();
        }
        // Added after the cancellation check, so a cancelled launch leaves the world as it was.
        // The optional is not cleared, so a second launch adds another copy.
        if (launchedWindow) {
            base->windows.push_back(*launchedWindow);
        }
        co_return *launchReport;
    }
    Task<WorkspaceLaunchedWindow> openWindowInRunningApplication(AXWindowSnapshot snapshot, AppTemplateOperation) override {
        // A call by this route leaves two entries, "openNewWindow" and then "launch". Cancelling
        // at the first marks the task but still goes on to the launch; to have CancellationError
        // thrown, cancel at "launch".
        record("openNewWindow");
        return openWindowForSnapshot(std::move(snapshot));
    }
    std::optional<bool> isWindowOnlyInSpace(const std::string& space, CGWindowID windowID) override {
        return base->isWindowOnlyInSpace(space, windowID);
    }
    Task<bool> minimizeWindow(AXLiveWindowSnapshot live) override {
        bool cancelled = record("minimize:" + std::to_string(live.windowID));
        // The change is made to the window in the world, found by its ID. The snapshot passed in
        // is a copy and keeps its old state.
        auto* window = find(live.windowID);
        if (cancelled || !window || refused.contains("minimize")) {
            co_return false;
        }
        window->snapshot.isMinimized = true;
        co_return true;
    }
    Task<bool> setFullScreen(bool fullScreen, AXLiveWindowSnapshot live) override {
        bool cancelled = record(std::string(fullScreen ? "fullScreenOn:" : "fullScreenOff:") + std::to_string(live.windowID));
        auto* window = find(live.windowID);
        if (cancelled || !window || refused.contains(fullScreen ? "fullScreenOn" : "fullScreenOff")) {
            co_return false;
        }
        window->snapshot.isFullScreen = fullScreen;
        // Entering full screen also moves the window to the full-screen Space. Leaving does not
        // bring it back: spaceUUID stays as it is until something moves the window.
        if (fullScreen) {
            window->spaceUUID = fullScreenSpace;
        }
        co_return true;
    }
    Task<bool> setAppHidden(bool hidden, AXLiveWindowSnapshot live) override {
        // Hiding and showing share the name "hide", followed by the pid and not the window number,
        // so the entry does not tell which of the two was asked for.
        bool cancelled = record("hide:" + std::to_string(live.snapshot.appInfo.pid));
        if (cancelled || refused.contains("hide")) {
            co_return false;
        }
        // Hiding works per application, so other windows with the same pid change too. If no
        // window has that pid, the answer is still true.
        for (auto& window : base->windows) {
            if (window.snapshot.appInfo.pid == live.snapshot.appInfo.pid) {
                window.snapshot.appHidden = hidden;
            }
        }
        co_return true;
    }
    // Goes straight to the double and leaves no entry in calls, so a focus must be checked there.
    Task<void> focusWindow(AXLiveWindowSnapshot window) override { return base->focusWindow(std::move(window)); }
    Task<void> validateRestorePreconditions() override { co_return; }
    Task<bool> ensureAutomationPermission() override { co_return true; }
    std::vector<WorkspaceDisplaySnapshot> currentDisplays() override { return {}; }
    std::vector<std::string> currentDesktopSpaceUUIDs() override { return base->currentDesktopSpaceUUIDs(); }
    std::vector<std::string> currentSpaceUUIDs() override { return base->currentSpaceUUIDs(); }
    int desktopSpaceCount(const std::string& displayIdentifier) override {
        return base->desktopSpaceCount(displayIdentifier);
    }
    Task<std::vector<std::string>> readRestoreDesktopTopology(std::string displayIdentifier) override {
        record("topology");
        return base->readRestoreDesktopTopology(std::move(displayIdentifier));
    }
    Task<std::vector<std::string>> readStashFullscreenTopology(std::string displayIdentifier) override {
        return base->readStashFullscreenTopology(std::move(displayIdentifier));
    }
    std::vector<AXLiveWindowSnapshot> resolveLogicalFrames(std::vector<AXLiveWindowSnapshot> live) override {
        return live;
    }
    Task<bool> applicationAnswers(std::int32_t pid) override {
        record("ask:" + std::to_string(pid));
        // The question is recorded first, so an application that does not answer can still be
        // shown to have been asked.
        co_return !unresponsive.contains(pid);
    }

private:
    // True when this call is where the test cancels.
    bool record(const std::string& call) {
        // Recorded before the cancellation check, so the call at which a test cancels is the last
        // entry if the code stops there.
        calls.push_back(call);
        // rfind() with position 0 can match only at the start, which makes this a prefix test.
        if (cancelAt && call.rfind(*cancelAt, 0) == 0) {
            if (auto* context = Concurrency::TaskContext::current()) {
                context->cancel();
            }
            // Returned even without a current task context, so the caller then behaves as
            // cancelled although no task was marked.
            return true;
        }
        return false;
    }
};

// A restorer over the stages runtime, with one display "DISPLAY-A" whose desktops are SPACE-A1 and SPACE-A2, and
// one desktop task on SPACE-A1 whose layout holds the saved windows the test adds.
class WindowStagesTest : public RestoreTesting::RestorerTest {
protected:
    WindowStagesTest() {
        // The restorer is built over stages instead of the plain double, which is what puts its
        // calls into the record. The topologies below are set on runtime, the same double that
        // stages wraps.
        restorer = WorkspaceRestorer::make(store, stages, registry, Concurrency::seconds(0.3), nullptr);
        runtime->topologies["DISPLAY-A"] = {"SPACE-A1", "SPACE-A2"};
        runtime->topologies["DISPLAY-B"] = {"SPACE-B1"};
        stages->displayOfSpace = {{"SPACE-A1", "DISPLAY-A"}, {"SPACE-A2", "DISPLAY-A"}, {"SPACE-B1", "DISPLAY-B"}};
        startActivity();
    }

    // A saved window of the layout, and the live window of `pid` that stands for it (claimed in the registry and
    // the session, so the claim check passes).
    AXWindowSnapshot addSaved(CGWindowID windowID, std::int32_t pid) {
        // The pid becomes part of the bundle name: 500 gives "com.example.app500". Windows added
        // with the same pid therefore belong to one application.
        auto saved = WorkspaceTesting::window("com.example.app" + std::to_string(pid));
        saved.appInfo.pid = pid;
        saved.display = WorkspaceTesting::display("DISPLAY-A");
        savedWindows.push_back(saved);
        // The live window starts on SPACE-A1, the Space of the desktop task. Its link to the saved
        // window's uuid is made by claim().
        auto live = RestoreTesting::liveWindow(windowID, pid, "SPACE-A1");
        runtime->windows.push_back(live);
        return saved;
    }

    // Run this after the last addSaved(), as the desktop task takes the saved windows from the
    // list at this point. The session it creates is needed by claim() and runMember().
    void buildSession() {
        desktop = RestoreTesting::desktopTask("DISPLAY-A", "SPACE-A1", savedWindows);
        display = RestoreTesting::displayTask("DISPLAY-A", {desktop}, {"SPACE-A1", "SPACE-A2"});
        session = makeSession({display});
        progress->seedRows(profile, {*desktop->binding});
    }

    void claim(const AXWindowSnapshot& saved, CGWindowID windowID,
               WorkspaceRestoreAction action = WorkspaceRestoreAction::sameWindowID) {
        // The registry is brought up to date with the present windows first, so that the window to
        // be claimed is known to it.
        registry->reconcile(runtime->windows);
        auto granted = registry->claim(windowID, profile.id, saved.uuid, WorkspaceWindowIDRegistry::ClaimPolicy::takeOver);
        // A failed assertion leaves this helper only; the test itself carries on, with no claim in
        // the session.
        ASSERT_TRUE(granted.has_value());
        // Claiming again for the same saved window replaces the earlier entry instead of keeping
        // it.
        session->windowClaims.insert_or_assign(saved.uuid, WorkspaceRestoreWindowClaim{*granted, action});
    }

    // The planned action of an existing window: its plan at the window's present frame on SPACE-A1.
    WorkspacePlannedWindowAction existing(const AXWindowSnapshot& saved, CGWindowID windowID,
                                          std::function<void(WorkspaceRestorePlan&)> change = {}) {
        auto plan = RestoreTesting::planFor(saved.uuid, windowID);
        // Aiming at the window's present frame, with no move required, gives a plan that leaves
        // the window in place. The window must already be in the world, since the result of find()
        // is dereferenced.
        plan.targetFrame = stages->find(windowID)->snapshot.frame;
        plan.requiresWindowMove = false;
        if (change) {
            // Runs last, so a test can override the target frame and the move flag set above.
            change(plan);
        }
        return WorkspacePlannedWindowAction::existing(plan, *stages->find(windowID));
    }

    // Runs one member; its answer, or the error it threw.
    struct MemberEnd {
        // Filled only when the member finishes; if it throws, this stays empty and error is set
        // instead.
        std::optional<bool> blocked;
        std::exception_ptr error;
    };
    MemberEnd runMember(WorkspacePlannedWindowAction action, bool waited = false) {
        MemberEnd end;
        run([&]() -> Task<void> {
            try {
                // The binding and resolution of the desktop task are dereferenced here, so
                // buildSession() must have run. The live windows are those in the world at the
                // time of the call.
                auto member = restorer->restoreSingleApplicationMember(action, runtime->windows, waited, desktop,
                                                                       display, *desktop->binding,
                                                                       *desktop->resolution, session);
                end.blocked = co_await std::move(member);
            } catch (...) {
                end.error = std::current_exception();
            }
        });
        return end;
    }

    // Returns the entries from the first exact match onwards, including the match itself. The
    // result is empty when that call was never recorded, and a prefix such as "move" finds
    // nothing.
    std::vector<std::string> callsAfter(const std::string& first) const {
        auto found = std::find(stages->calls.begin(), stages->calls.end(), first);
        return std::vector<std::string>(found, stages->calls.end());
    }

    // Wraps the double inherited from the base fixture, so tests can change windows through
    // runtime and see the same world through stages.
    std::shared_ptr<StagesRuntime> stages = std::make_shared<StagesRuntime>(runtime);
    std::vector<AXWindowSnapshot> savedWindows;
    std::shared_ptr<WorkspaceRestoreDesktopTask> desktop;
    std::shared_ptr<WorkspaceRestoreDisplayTask> display;
    std::shared_ptr<WorkspaceRestoreSession> session;
};

} // namespace WindowStagesTesting
