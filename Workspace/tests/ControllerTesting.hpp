/*
 * Builds a workspace controller that tests can drive without real windows, displays or dialogs.
 * Tests change the sets of online and ready displays and then send a signal. The monitor reads
 * those sets and the controller acts on what it publishes. Restores go to a real restorer whose
 * runtime throws at the precondition check, so a test sees which restores started and in what
 * order. UI requests end up in a list of strings, finished restores in another, and messages in
 * the scripted presenter. Hooks, restorer factory and alert presenter are set through static
 * functions, so teardown has to put them back before another test runs.
 */
#pragma once

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/Combine/Publishers/Just.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "WindowTools/Monitoring/DisplayConnectionMonitor.hpp"
#include "Workspace/Controller/WorkspaceAlerts.hpp"
#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Restore/WorkspaceRestorer+StashGuard.hpp"
#include "Workspace/tests/StashTesting.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The workspace controller on the stash Mac: the real restorer and a display monitor over sets the test
// changes, recording fakes in every UI hook, and the engine's messages shown as alerts of the scripted
// presenter.
namespace ControllerTesting {

using namespace StashTesting;
using Names = std::set<std::string>;
using Monitor = WindowTools::DisplayConnectionMonitor;

inline Task<void> advance(double seconds) {
    co_await Concurrency::sleep(Concurrency::seconds(seconds));
}

// Keeps the restorer busy for `seconds` of virtual time, as a stash does.
inline Concurrency::TaskHandle<void> holdRestorer(std::shared_ptr<WorkspaceRestorer> restorer,
                                                  double seconds) {
    // The closure holds the restorer by shared pointer, so a test may drop its own reference once
    // the hold has been started.
    return Concurrency::spawn(Concurrency::MainActor::shared(), [restorer, seconds]() -> Task<void> {
        // The stash operation's whole body is the sleep: with seconds = 2 the restorer is inside
        // the operation for two virtual seconds, and the spawned task ends after that.
        auto holding = restorer->runStashOperation([seconds]() -> Task<void> { co_await advance(seconds); });
        co_await std::move(holding);
    });
}

// What the UI hooks were asked, in order: "overlay", "create", "close create", "stash panel", "close stash
// panel", "note editor", "close note editor", "show <profile name or default>", "delete <profile name>",
// "show stash".
class RecordingUIHooks {
public:
    // Installing happens in the constructor, and the hooks capture this, so the recorder must stay
    // at one address for as long as they are installed. nameOf is called when a hook runs, not
    // here, so it sees the profiles the store holds at that moment.
    explicit RecordingUIHooks(std::function<std::string(const Foundation::UUID&)> nameOf)
        : nameOf_(std::move(nameOf)) {
        // The overlay hook hands back a null window controller, so a restore is recorded but no
        // overlay exists.
        WorkspaceUIHooks::setRestoreOverlayHooks({[this](std::shared_ptr<WorkspaceRestorer>) {
            calls.push_back("overlay");
            return std::shared_ptr<WorkspaceRestoreWindowController>();
        }});
        WorkspaceUIHooks::setCreatePanelHooks(
            {[this](std::shared_ptr<WorkspaceStore>, std::function<void(WorkspaceCUResult)> completion) {
                 // Nothing completes the create panel by itself. The completion is kept so the
                 // test can call it with the result it wants, and a second "create" replaces the
                 // one kept from the first.
                 calls.push_back("create");
                 createCompletion = std::move(completion);
             },
             [this] { calls.push_back("close create"); }});
        WorkspaceUIHooks::setStashConfirmationHooks(
            {[this](std::shared_ptr<WorkspaceStore>) { calls.push_back("stash panel"); },
             [this] { calls.push_back("close stash panel"); }});
        WorkspaceUIHooks::setStashNoteEditorHooks(
            {[this](std::shared_ptr<WorkspaceStore>) { calls.push_back("note editor"); },
             [this] { calls.push_back("close note editor"); }});
        WorkspaceUIHooks::setManageLauncherHooks(
            {[this](std::optional<Foundation::UUID> id) {
                 // An absent id gives "show default"; an id whose profile is named Work gives
                 // "show Work".
                 calls.push_back("show " + (id ? nameOf_(*id) : std::string("default")));
             },
             [this](std::shared_ptr<WorkspaceStore>, Foundation::UUID id) {
                 // The request is recorded and nothing more: this hook does not remove the profile
                 // from the store.
                 calls.push_back("delete " + nameOf_(id));
             },
             [this](std::shared_ptr<WorkspaceStore>) { calls.push_back("show stash"); }});
    }
    // Resetting here keeps the static hooks from calling into a destroyed recorder.
    ~RecordingUIHooks() { WorkspaceUIHooks::resetAll(); }
    // Copying is ruled out because the hooks point at this one object, and a copy's destructor
    // would reset them while the original is still in use.
    RecordingUIHooks(const RecordingUIHooks&) = delete;
    RecordingUIHooks& operator=(const RecordingUIHooks&) = delete;

    // Hands over the calls so far and leaves the list empty, so the next take() shows just what
    // happened in between.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    // Empty until a "create" has been recorded, so check for that call before invoking it.
    std::function<void(WorkspaceCUResult)> createCompletion;

private:
    std::function<std::string(const Foundation::UUID&)> nameOf_;
};

// The stash Mac's runtime, whose restores stop at their precondition check: the controller's tests ask which
// restores start, and in what order, not what they do.
class ControllerMacRuntime final : public WorkspaceRuntime {
public:
    explicit ControllerMacRuntime(std::shared_ptr<StashMacRuntime> system) : system(std::move(system)) {}
    // Shared with the fixture, so changes a test makes to that runtime show through the forwarding
    // methods below.
    std::shared_ptr<StashMacRuntime> system;
    // What the restore's precondition check throws: every restore ends there, right after it started.
    std::exception_ptr preconditionError = std::make_exception_ptr(
        WorkspaceRestoreError(WorkspaceRestoreError::UnexpectedFailure{"stopped by the test"}));

    Task<bool> ensureAutomationPermission() override { return system->ensureAutomationPermission(); }
    Task<RecordingPoll> pollLiveWindows() override { return system->pollLiveWindows(); }
    Task<std::vector<AXLiveWindowSnapshot>> liveWindowSnapshots() override {
        return system->liveWindowSnapshots();
    }
    Task<std::vector<std::string>> readRestoreDesktopTopology(std::string displayIdentifier) override {
        return system->readRestoreDesktopTopology(std::move(displayIdentifier));
    }
    Task<std::vector<AXLiveWindowSnapshot>> prepareRestore() override { return system->prepareRestore(); }
    std::vector<CGWindowID> restoreWindowOrder() const override { return system->restoreWindowOrder(); }
    Task<std::optional<AXLiveWindowSnapshot>> liveWindowSnapshot(CGWindowID windowID) override {
        return system->liveWindowSnapshot(windowID);
    }
    Task<std::vector<AXLiveWindowSnapshot>>
    restoreWindowSnapshots(std::optional<std::set<CGWindowID>> ids) override {
        return system->restoreWindowSnapshots(std::move(ids));
    }
    Task<std::vector<AXLiveWindowSnapshot>> previewWindowSnapshots() override {
        return system->previewWindowSnapshots();
    }
    std::exception_ptr recordingError() const override { return system->recordingError(); }
    Task<bool> switchToSpace(std::string spaceKey) override {
        return system->switchToSpace(std::move(spaceKey));
    }
    Task<bool> moveWindowToSpace(CGWindowID windowID, std::string spaceKey, bool preferAXFrame) override {
        return system->moveWindowToSpace(windowID, std::move(spaceKey), preferAXFrame);
    }
    Task<void> applyFrame(CGRect frame, CGWindowID windowID, std::string displayIdentifier) override {
        return system->applyFrame(frame, windowID, std::move(displayIdentifier));
    }
    Task<WorkspaceLaunchedWindow> openWindowForSnapshot(AXWindowSnapshot window) override {
        return system->openWindowForSnapshot(std::move(window));
    }
    Task<WorkspaceLaunchedWindow> openWindowInRunningApplication(AXWindowSnapshot window,
                                                                 AppTemplateOperation operation) override {
        return system->openWindowInRunningApplication(std::move(window), std::move(operation));
    }
    std::optional<bool> isWindowOnlyInSpace(const std::string& spaceKey, CGWindowID windowID) override {
        return system->isWindowOnlyInSpace(spaceKey, windowID);
    }
    Task<bool> minimizeWindow(AXLiveWindowSnapshot window) override {
        return system->minimizeWindow(std::move(window));
    }
    Task<bool> setFullScreen(bool fullScreen, AXLiveWindowSnapshot window) override {
        return system->setFullScreen(fullScreen, std::move(window));
    }
    Task<bool> setAppHidden(bool hidden, AXLiveWindowSnapshot window) override {
        return system->setAppHidden(hidden, std::move(window));
    }
    Task<void> focusWindow(AXLiveWindowSnapshot window) override {
        return system->focusWindow(std::move(window));
    }
    // The one method that does not forward. preconditionError must not be null, since rethrowing a
    // null exception pointer is undefined. The co_return is not reached, but it makes the function
    // a coroutine, so the throw happens in the task's body and not in a plain call.
    Task<void> validateRestorePreconditions() override {
        std::rethrow_exception(preconditionError);
        co_return;
    }
    std::vector<WorkspaceDisplaySnapshot> currentDisplays() override { return system->currentDisplays(); }
    std::vector<std::string> currentDesktopSpaceUUIDs() override {
        return system->currentDesktopSpaceUUIDs();
    }
    std::vector<std::string> currentSpaceUUIDs() override { return system->currentSpaceUUIDs(); }
    int desktopSpaceCount(const std::string& displayIdentifier) override {
        return system->desktopSpaceCount(displayIdentifier);
    }
    Task<std::vector<std::string>> readStashFullscreenTopology(std::string displayIdentifier) override {
        return system->readStashFullscreenTopology(std::move(displayIdentifier));
    }
    std::vector<AXLiveWindowSnapshot>
    resolveLogicalFrames(std::vector<AXLiveWindowSnapshot> windows) override {
        return system->resolveLogicalFrames(std::move(windows));
    }
};

// The test fixture: it adds the display monitor, controller and UI recorder to the stash Mac. The
// member initialisers matter for order, because the recorder's hooks are in place before the
// constructor body makes the controller.
class ControllerMac : public StashMac {
protected:
    ControllerMac() {
        useWorkspaceAlertsForMessages();
        // The closures copy the shared pointers, not the sets, so they return whatever the test
        // stored last. The final one makes a new publisher on each call, which delivers a single
        // value on the main actor 30 seconds later.
        monitor = Monitor::make(
            signals.eraseToAnyPublisher(), [online = online] { return *online; },
            [ready = ready] { return *ready; }, Concurrency::milliseconds(100), [] { return false; },
            [] {
                return Combine::Just(Combine::Void{})
                    .delay(Concurrency::seconds(30), Combine::ExecutorScheduler::mainActor());
            });
        // Set before the controller is made and before restorer() is asked for below, so restorers
        // built from here on run on quickRuntime. The factory holds its own reference, so
        // assigning another runtime to the member later does not affect it.
        WorkspaceStore::setRestorerFactory([quick = quickRuntime](const std::shared_ptr<WorkspaceStore>& on) {
            return WorkspaceRestorer::make(on, quick, on->windowIDRegistry(), Concurrency::seconds(0.3),
                                           nullptr);
        });
        controller = WorkspaceController::make(store, monitor);
        auto restorer = store->restorer();
        // Observing is limited to this restorer's notifications. The callback holds it weakly so
        // that the observer does not keep it alive, and a finish with no current restore is
        // recorded as "(operation)" among the profile names.
        finished_ = Foundation::NotificationCenter::defaultCenter().addObserver(
            std::string(WorkspaceRestorer::didFinishNotification), restorer.get(),
            [this, weak = std::weak_ptr<WorkspaceRestorer>(restorer)](const Foundation::Notification&) {
                auto restorer = weak.lock();
                auto current = restorer ? restorer->currentRestore() : std::nullopt;
                restored.push_back(current ? current->profile.name : "(operation)");
            });
    }
    // Order matters here. Shortcuts and automatic restores stop first, then open alerts are
    // answered and the main actor is drained so waiting work can finish while the controller,
    // observer and hooks still exist. After that the observer, which captures this, is removed,
    // and the presenter and restorer factory are replaced.
    ~ControllerMac() override {
        controller->stopProfileShortcuts();
        controller->stopDisplayAutoRestore();
        answerOpenAlerts();
        Concurrency::MainActor::shared().drain();
        Foundation::NotificationCenter::defaultCenter().removeObserver(*finished_);
        WorkspaceEnvironment::setAlertPresenter({});
        controller.reset();
        WorkspaceRestorer::registerFactory();
    }

    // A profile bound to `display` (none: not bound) with a layout of one window on a desktop of each of
    // `displays`.
    static WorkspaceProfile boundProfile(const std::string& name, std::optional<std::string> display,
                                         std::vector<std::string> displays) {
        auto profile = WorkspaceTesting::emptyProfile(name);
        // The binding is independent of the layout: a profile may be bound to DISPLAY-A while its
        // windows lie on DISPLAY-B.
        profile.restoreOnDisplayConnection = std::move(display);
        for (const auto& each : displays) {
            // Passing DISPLAY-A and DISPLAY-B gives two desktops with one window each; an empty
            // list leaves the layout empty.
            addStashDesktop(profile, each, false, 1);
        }
        return profile;
    }
    std::string nameOf(const Foundation::UUID& id) const {
        for (const auto& profile : store->profiles()) {
            if (profile.id == id) {
                return profile.name;
            }
        }
        // Reached when the store holds no such profile, for instance once it has been deleted, so
        // a hook then records "show ?" instead of failing.
        return "?";
    }

    // The monitor's view changes; it is published once it held still (a second of virtual time is plenty).
    void displaysBecome(Names connected, std::optional<Names> readyNow = std::nullopt) {
        *online = connected;
        *ready = readyNow ? *readyNow : connected;
        // Sent after both sets are changed, because the monitor reads them through its closures.
        // Without readyNow, every connected display counts as ready; connected A and B with
        // readyNow A leaves B connected but not ready.
        signals.send(Monitor::Signal::reconfigured());
    }
    // Changes readiness alone; the connected displays stay as they were.
    void readinessBecomes(Names readyNow) {
        *ready = std::move(readyNow);
        signals.send(Monitor::Signal::readinessChanged());
    }

    // The texts of every alert shown so far: message, then " | " and the informative text when there is one.
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        // Answered alerts are included too, so the list grows over a test.
        for (const auto& request : presenter->alerts()) {
            auto text = request.alert->messageText();
            // Message "Stopped" with informative text "Try again" gives "Stopped | Try again";
            // without the second text there is no separator.
            if (!request.alert->informativeText().empty()) {
                text += " | " + request.alert->informativeText();
            }
            texts.push_back(text);
        }
        return texts;
    }
    // The alerts still waiting for an answer are answered with their last button.
    void answerOpenAlerts() {
        for (const auto& request : presenter->alerts()) {
            // Alerts already closed are skipped, and so are those without buttons, since back() on
            // an empty list is undefined.
            if (request.alert->isShown() && !request.alert->buttons().empty()) {
                request.alert->respond(request.alert->buttons().back()->tag());
            }
        }
        // Lets the code waiting on those answers run. An alert that first appears during this
        // drain is not answered by this call.
        Concurrency::MainActor::shared().drain();
    }

    // Held through a shared pointer so that the monitor's closures and the test work on the same
    // value.
    std::shared_ptr<std::optional<Names>> online =
        std::make_shared<std::optional<Names>>(Names{"DISPLAY-A", "DISPLAY-B"});
    std::shared_ptr<Names> ready = std::make_shared<Names>(Names{"DISPLAY-A", "DISPLAY-B"});
    Combine::PassthroughSubject<Monitor::Signal> signals;
    std::shared_ptr<Monitor> monitor;
    // Wraps the runtime of the base class, which is already built when this member is initialised.
    std::shared_ptr<ControllerMacRuntime> quickRuntime = std::make_shared<ControllerMacRuntime>(runtime);
    std::shared_ptr<WorkspaceController> controller;
    RecordingUIHooks hooks{[this](const Foundation::UUID& id) { return nameOf(id); }};
    // The profiles whose restores ran, by name, in order.
    std::vector<std::string> restored;

private:
    // Filled in by the constructor, after the restorer exists; the destructor dereferences it
    // without a check.
    std::optional<Foundation::NotificationCenter::ObserverToken> finished_;
};

} // namespace ControllerTesting
