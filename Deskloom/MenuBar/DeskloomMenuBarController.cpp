/*
 * Owns the menu bar's status item and the panel that opens from it. configure feeds the visibility
 * preference into setStatusItemVisible, which creates or removes the item; a click on the item's
 * button arrives through the registered selector at togglePanel, which builds the panel once and
 * then shows or hides it. Commands from the panel return through an action handler that refers
 * weakly to this controller. Since weak and shared references to itself are handed out, the
 * controller must be owned by a shared pointer, as make arranges.
 */
#include "Deskloom/MenuBar/DeskloomMenuBarController.hpp"

#include "Deskloom/MenuBar/DeskloomMenuBarPanel.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarView.hpp"
#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Deskloom {

std::shared_ptr<DeskloomMenuBarController>
DeskloomMenuBarController::make(DeskloomMenuBarWorkspaceHooks workspaceController,
                                std::function<bool()> ensureWorkspaceIsReady, std::function<void()> showOnboarding,
                                std::shared_ptr<Workspace::WorkspaceStore> store,
                                std::shared_ptr<DeskloomPreferences> preferences) {
    // The static initializer registers the selector once per process, however many controllers are
    // made, and before the first of them can have a button that sends it.
    static const bool menuBarClickedRegistered = [] {
        NSTargetAction::addMethod<DeskloomMenuBarController>(
            sel_registerName("menuBarClicked"),
            [](DeskloomMenuBarController& controller, const std::shared_ptr<NSObject>&) { controller.menuBarClicked(); });
        return true;
    }();
    (void)menuBarClickedRegistered;
    return std::make_shared<DeskloomMenuBarController>(Private{}, std::move(workspaceController),
                                                       std::move(ensureWorkspaceIsReady), std::move(showOnboarding),
                                                       std::move(store), std::move(preferences));
}

DeskloomMenuBarController::DeskloomMenuBarController(Private, DeskloomMenuBarWorkspaceHooks workspaceController,
                                                     std::function<bool()> ensureWorkspaceIsReady,
                                                     std::function<void()> showOnboarding,
                                                     std::shared_ptr<Workspace::WorkspaceStore> store,
                                                     std::shared_ptr<DeskloomPreferences> preferences)
    : workspaceController_(std::move(workspaceController)), ensureWorkspaceIsReady_(std::move(ensureWorkspaceIsReady)),
      showOnboarding_(std::move(showOnboarding)), store_(std::move(store)), preferences_(std::move(preferences)) {}

// Hides the panel before its anchor goes, as removeStatusItem does, but also when no item is left,
// for instance after uninstall.
DeskloomMenuBarController::~DeskloomMenuBarController() {
    if (panel_) {
        panel_->orderOut(nullptr);
    }
    if (statusItem_) {
        NSStatusBar::systemStatusBar().removeStatusItem(statusItem_);
    }
}

// The fallback is looked up at each call, not stored, so a null store_ follows whatever the shared
// store is at that time.
std::shared_ptr<Workspace::WorkspaceStore> DeskloomMenuBarController::store() const {
    return store_ ? store_ : Workspace::WorkspaceStore::shared();
}

DeskloomPreferences& DeskloomMenuBarController::preferences() const {
    return preferences_ ? *preferences_ : DeskloomPreferences::shared();
}

// The subscription is a member, so a strong capture of the controller in the sink would form a
// cycle and keep it from being destroyed; hence the weak one.
void DeskloomMenuBarController::configure(DeskloomPreferences& preferences) {
    std::weak_ptr<DeskloomMenuBarController> weakSelf = weak_from_this();
    // The current value is prepended so the item is set at once, without waiting for a change.
    // Duplicates are removed after that, so changes to other preferences don't reach the sink:
    // true, true, false arrives as true, false.
    visibilitySubscription_ = preferences.changes()
                                  .map([](const DeskloomPreference& value) { return value.showStatusBarMenu; })
                                  .prepend(preferences.value().showStatusBarMenu)
                                  .removeDuplicates()
                                  .sink([weakSelf](bool visible) {
                                      if (auto self = weakSelf.lock()) {
                                          self->setStatusItemVisible(visible);
                                      }
                                  });
}

// Safe to repeat with the same value: a second true keeps the existing item, and a false without
// an item changes nothing.
void DeskloomMenuBarController::setStatusItemVisible(bool visible) {
    if (!visible) {
        removeStatusItem();
        return;
    }
    if (statusItem_) {
        return;
    }
    auto item = NSStatusBar::systemStatusBar().statusItemWithLength(NSVariableStatusItemLength);
    if (auto button = item->button()) {
        button->setImage(menuIcon());
        // The item shows only its picture: screen readers need its name.
        button->setAccessibilityTitle(Foundation::localizedString("Deskloom"));
        button->sendActionOn(buttonActionMask);
        button->setTarget(shared_from_this());
        button->setAction(sel_registerName("menuBarClicked"));
    }
    statusItem_ = std::move(item);
}

// Hides the panel but keeps it in panel_, so it is reused if the item comes back.
void DeskloomMenuBarController::removeStatusItem() {
    if (statusItem_) {
        // No panel stays open without its anchor.
        if (panel_) {
            panel_->orderOut(nullptr);
        }
        NSStatusBar::systemStatusBar().removeStatusItem(statusItem_);
    }
    statusItem_.reset();
}

void DeskloomMenuBarController::menuBarClicked() { togglePanel(); }

// The readiness check runs on each click, including one that would close the panel, and an empty
// closure refuses. The button check follows because the panel is positioned from that button.
void DeskloomMenuBarController::togglePanel() {
    if (!ensureWorkspaceIsReady_ || !ensureWorkspaceIsReady_()) {
        return;
    }
    if (!statusItem_ || !statusItem_->button()) {
        return;
    }
    // The store and preferences are resolved here, once, and given to the view; later clicks reuse
    // the same view with them.
    if (!panel_) {
        auto panel = std::make_shared<DeskloomMenuBarPanel>();
        // The controller owns the panel, whose exit command holds these actions, so they must
        // refer back to the controller weakly to avoid a cycle.
        auto actions = std::make_shared<DeskloomMenuBarActionHandler>(weak_from_this());
        auto* view = new DeskloomMenuBarView(store(), preferences(), actions);
        NSWindowSetContentView(*panel, view);
        panel->setExitCommand([actions] { actions->dismissPanel(); });
        panel_ = std::move(panel);
    }
    if (panel_->isVisible()) {
        panel_->orderOut(nullptr);
    } else {
        // The panel measures its content once, now: bring the content up to date first, even when the store's
        // change has not reached it yet.
        if (auto* view = dynamic_cast<DeskloomMenuBarView*>(NSWindowContentView(*panel_))) {
            view->refresh();
        }
        panel_->show(statusItem_->button());
    }
}

void DeskloomMenuBarController::uninstall() {
    // The binding goes first; otherwise a later preference change could create the item again
    // after it was removed.
    visibilitySubscription_ = {};
    removeStatusItem();
}

} // namespace Deskloom
