/*
 * Builds a menu bar controller for a test and tears it down again, with helpers to click, wait and
 * look inside its windows. A test changes the store or the flags, drives the pointer through the
 * simulated machine, then reads the log of names that the hook closures append to. Those closures
 * capture the fixture, and some are handed to process-wide setters, so the destructor has to take
 * them back before the fixture goes. The pointer helpers are coroutines that let the interface
 * settle before they return, so a test must await them before it checks a result.
 */
#pragma once

#include "Deskloom/MenuBar/DeskloomMenuBarController.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarPanel.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarSubmenus.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarView.hpp"
#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Platform/AppKit/NSApplication+Termination.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <QCoreApplication>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The menu bar over its own store and preferences on the simulated Mac: the host's hooks and the Manage
// Workspaces launcher record what reached them.
namespace MenuBarTesting {

using Concurrency::Task;
using namespace Deskloom;

// The profiles made here share one fixed recording date, so of the fields set here the name alone
// tells two of them apart.
inline Workspace::WorkspaceProfile menuBarProfile(const std::string& name) {
    Workspace::WorkspaceProfile profile;
    profile.name = name;
    profile.recordedAt = Foundation::Date{1000};
    return profile;
}

// Two displays with two desktops each; an editor in front and a viewer behind it.
inline constexpr const char* menuBarWorld = R"({
  "displays": [
    {"id": 1, "name": "Left", "frame": [[0, 0], [1440, 900]], "scale": 2, "menuBarHeight": 24,
     "desktops": [{}, {}], "currentDesktop": 1},
    {"id": 2, "name": "Right", "frame": [[1440, 0], [1280, 800]], "scale": 1, "menuBarHeight": 24,
     "desktops": [{}, {}], "currentDesktop": 1}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Doc", "frame": [[100, 100], [600, 500]], "display": 1, "desktop": 1}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Picture", "frame": [[1500, 100], [500, 400]], "display": 2, "desktop": 1}]}
  ],
  "frontmost": "com.example.editor"
})";

class MenuBarTest : public ViewTestSupport::ViewTest {
protected:
    // The factories are registered before the store and the controller are made. The hooks are in
    // place before the controller too, so nothing it does while being made can miss them.
    MenuBarTest() : ViewTest(menuBarWorld) {
        Workspace::WorkspaceRestorer::registerFactory();
        Workspace::WorkspaceController::registerFactory();
        // A new UUID in the store's name and in the defaults suite keeps what one test saves from
        // being found by the next.
        store = Workspace::WorkspaceStore::make("MenuBar-" + Foundation::UUID().uuidString(), nullptr,
                                                std::make_shared<Workspace::WorkspaceWindowIDRegistry>(), {},
                                                makeTestFolder("menubar").appendingPathComponent("stash.json"));
        preferences = DeskloomPreferences::make(
            Foundation::UserDefaults::suite("MenuBarTests-" + Foundation::UUID().uuidString()));
        Workspace::WorkspaceManageLauncherHooks launcher;
        launcher.showProfile = [this](std::optional<Foundation::UUID> id) {
            reached.push_back("showProfile");
            shownProfile = id;
        };
        launcher.deleteProfile = [this](std::shared_ptr<Workspace::WorkspaceStore>, Foundation::UUID) {
            reached.push_back("deleteProfile");
        };
        launcher.showStash = [this](std::shared_ptr<Workspace::WorkspaceStore>) { reached.push_back("showStash"); };
        Workspace::WorkspaceUIHooks::setManageLauncherHooks(launcher);
        Workspace::WorkspaceUIHooks::setStashConfirmationHooks(
            {[this](std::shared_ptr<Workspace::WorkspaceStore>) { reached.push_back("stashConfirmation"); }, {}});
        Workspace::WorkspaceUIHooks::setStashNoteEditorHooks(
            {[this](std::shared_ptr<Workspace::WorkspaceStore>) { reached.push_back("noteEditor"); }, {}});
        Workspace::WorkspaceUIHooks::setCreatePanelHooks(
            {[this](std::shared_ptr<Workspace::WorkspaceStore>, std::function<void(Workspace::WorkspaceCUResult)>) {
                 reached.push_back("createPanel");
             },
             {}});
        NSApplicationSetTerminationHandler([this] { reached.push_back("terminate"); });
        // Made last because it takes the finished store and preferences. The readiness closure
        // calls back into the fixture, so a test can change the answer after this point.
        controller = DeskloomMenuBarController::make(hooks(), [this] { return readinessGate(); }, {}, store,
                                                     preferences);
    }
    // The controller is uninstalled and released while the hooks still stand, then the hooks are
    // taken back. The drain and the event pass come last: work already queued runs here, while the
    // store, the preferences and the log are still alive, since members are destroyed after this
    // body.
    ~MenuBarTest() override {
        if (controller) {
            controller->uninstall();
        }
        controller.reset();
        Workspace::WorkspaceUIHooks::resetAll();
        NSApplicationSetTerminationHandler({});
        Concurrency::MainActor::shared().drain();
        QCoreApplication::processEvents();
    }

    // What the host workspace controller offers: the gate closes the panel when it lets a command through.
    DeskloomMenuBarWorkspaceHooks hooks() {
        DeskloomMenuBarWorkspaceHooks hooks;
        // The call is logged before the verdict, so a refused command leaves "gate" in the log
        // with nothing after it from the command itself.
        hooks.prepareInteraction = [this] {
            reached.push_back("gate");
            if (!interactionAllowed) {
                return false;
            }
            // The controller is still null while it is being made, and it may have no panel, so
            // both are tested before the panel is ordered out.
            if (controller && controller->panel()) {
                controller->panel()->orderOut(nullptr);
            }
            return true;
        };
        hooks.restoreProfile = [this](Foundation::UUID id) {
            reached.push_back("restore");
            restored.push_back(id);
            if (restoreStandIn) {
                restoreStandIn(id);
            }
        };
        hooks.showPreferencePages = [this] { reached.push_back("preferencePages"); };
        hooks.showManageWithoutProfile = [this] { reached.push_back("manageWithoutProfile"); };
        return hooks;
    }
    // Counts the calls as well as answering them, so a test can tell that the gate was asked even
    // when the answer changes nothing on screen.
    bool readinessGate() {
        ++readinessChecks;
        return ready;
    }

    // Gives null for a display that has no item window. clickItem dereferences the result without
    // a test, so call it with a display index that has one.
    std::shared_ptr<NSWindow> itemWindow(std::size_t display = 0) const {
        auto windows = controller->statusItem()->windows();
        return display < windows.size() ? windows[display] : nullptr;
    }
    CGPoint centreOf(const NSWindow& window) const {
        auto bounds = machine->windowServerRect(window.frame());
        return CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds));
    }
    // In window-server coordinates, the centre of a widget of one of our windows.
    CGPoint centreOf(const QWidget& widget) const {
        auto* view = dynamic_cast<const NSView*>(&widget);
        CGRect onScreen;
        if (view) {
            onScreen = view->convertRectToScreen(QRectF(view->rect()));
        } else {
            auto* root = widget.window();
            auto window = NSWindow::allWindows();
            // Stays the zero rectangle when no window holds the widget; the point returned then
            // has nothing to do with the widget.
            onScreen = CGRectZero;
            for (const auto& candidate : window) {
                if (NSWindowContentView(*candidate) == root) {
                    auto topLeft = widget.mapTo(root, QPoint(0, 0));
                    auto frame = candidate->frame();
                    // Qt measures down from the top and the window frame up from the bottom, so y
                    // is flipped. With a frame at y 200 and 300 high, a widget 20 high whose top
                    // is 50 down gets 200 + 300 - 50 - 20 = 430. The sum takes the content's top
                    // edge to be the frame's.
                    onScreen = CGRectMake(frame.origin.x + topLeft.x(),
                                          frame.origin.y + frame.size.height - topLeft.y() - widget.height(),
                                          widget.width(), widget.height());
                }
            }
        }
        auto bounds = machine->windowServerRect(onScreen);
        return CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds));
    }
    Task<void> clickItem(int button = 0, std::size_t display = 0) { co_await clickAt(centreOf(*itemWindow(display)), button); }
    Task<void> pointerTo(CGPoint point) {
        machine->input().movePointer(point);
        co_await settle();
    }
    // Settles after the sleep, so that work falling due at the end of the interval is done before
    // the caller checks.
    Task<void> wait(double seconds) {
        co_await Concurrency::sleep(Concurrency::seconds(seconds));
        co_await settle();
    }

    // The command rows of a submenu window, top to bottom.
    static std::vector<DeskloomMenuButton*> menuButtonsIn(const NSWindow& window) {
        std::vector<DeskloomMenuButton*> buttons;
        for (auto* child : NSWindowContentView(window)->findChildren<QWidget*>()) {
            if (auto* button = dynamic_cast<DeskloomMenuButton*>(child)) {
                buttons.push_back(button);
            }
        }
        return buttons;
    }
    // Null both without a panel and when the panel's content is of another type.
    DeskloomMenuBarView* view() const {
        return controller->panel() ? dynamic_cast<DeskloomMenuBarView*>(NSWindowContentView(*controller->panel()))
                                   : nullptr;
    }
    bool panelShown() const { return controller->panel() && controller->panel()->isVisible(); }

    void setProfiles(const std::vector<std::string>& names) {
        std::vector<Workspace::WorkspaceProfile> profiles;
        for (const auto& name : names) {
            profiles.push_back(menuBarProfile(name));
        }
        store->setProfiles(profiles, false);
    }
    // Passes the stash straight to the store, without going through the confirmation or note
    // editor hooks, so the log stays untouched by them.
    void setStash(std::string note) {
        Workspace::StashedWorkspace stash;
        stash.profile = menuBarProfile("Stashed");
        stash.note = std::move(note);
        stash.stashedAt = Foundation::Date::now();
        store->applyStashedWorkspace(stash);
    }

    std::shared_ptr<Workspace::WorkspaceStore> store;
    std::shared_ptr<DeskloomPreferences> preferences;
    std::shared_ptr<DeskloomMenuBarController> controller;
    // Read at the moment of the call, like interactionAllowed below, so a test may flip it between
    // two clicks.
    bool ready = true;
    bool interactionAllowed = true;
    int readinessChecks = 0;
    // The names in the order the calls came, across the hooks, the launcher and termination, so a
    // test can check sequence as well as presence.
    std::vector<std::string> reached;
    std::vector<Foundation::UUID> restored;
    // Empty before the launcher is used and also when it was called without a profile; the
    // "showProfile" entry in the log tells the two apart.
    std::optional<Foundation::UUID> shownProfile;
    // Optional: when set, it runs inside the restore hook and can act as the restore would.
    std::function<void(Foundation::UUID)> restoreStandIn;
};

} // namespace MenuBarTesting
