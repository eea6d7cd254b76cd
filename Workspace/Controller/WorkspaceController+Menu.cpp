/*
 * Adds the workspace section to a menu: a header, the create and manage items, then one submenu
 * per stored profile with its restore, manage and delete actions. `buildWorkspaceMenu` drives the
 * other builders and counts the names first, so that `profileMenuTitle` can tell profiles with
 * equal names apart. The handlers run long after the menu was built, so they carry profile
 * identifiers rather than profiles, and the restore, create and delete handlers lock weak
 * references when chosen.
 */
#include "Workspace/Controller/WorkspaceController.hpp"

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Utils/AppKit/NSMenuItem+Handler.hpp"
#include "Workspace/Controller/WorkspaceAlerts.hpp"
#include "Workspace/Controller/WorkspaceRestoreFailures.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Workspace {

using WorkspaceResourceBundle::localizedString;

namespace {

// The symbol of that name; an item keeps no image for a name the system does not know.
void setWorkspaceMenuSymbol(NSMenuItem& item, const std::string& symbolName) {
    if (auto image = NSImage::imageWithSystemSymbolName(symbolName, std::nullopt)) {
        item.setImage(std::move(image));
        item.setImageName(symbolName);
    }
}

} // namespace

// Appends to whatever the menu already holds and clears nothing, so building twice into the same
// menu would repeat the section. When the store is gone the menu is left as it was.
void WorkspaceController::buildWorkspaceMenu(NSMenu& menu) {
    auto store = store_.lock();
    if (!store) {
        return;
    }
    menu.addItem(NSMenuItem::sectionHeaderWithTitle(localizedString("Workspace")));
    makeCreateWorkspaceItem(menu);
    makeManageWorkspacesItem(menu);
    menu.addItem(NSMenuItem::separatorItem());
    // A copy of the list, so the counting pass and the building pass see the same profiles.
    const auto profiles = store->profiles();
    // Counted in a pass of its own, because the title of the first "Work" already depends on
    // whether a second one follows.
    std::map<std::string, int> nameCounts;
    for (const auto& profile : profiles) {
        ++nameCounts[profile.name];
    }
    for (const auto& profile : profiles) {
        auto title = profileMenuTitle(profile, nameCounts);
        auto item = NSMenuItem::initWithTitle(title, nullptr, "");
        if (profile.sfsymbol) {
            setWorkspaceMenuSymbol(*item, *profile.sfsymbol);
        }
        auto submenu = NSMenu::initWithTitle(title);
        // With automatic enabling on, the menu would decide the items' state itself and override
        // the disabled state given to Restore.
        submenu->setAutoenablesItems(false);
        addWorkspaceActionItems(profile, *submenu);
        menu.addItem(item);
        menu.setSubmenu(submenu, item);
    }
}

void WorkspaceController::makeCreateWorkspaceItem(NSMenu& menu) {
    // A weak reference, so that an item still held by a menu does not keep the controller alive.
    std::weak_ptr<WorkspaceController> weak = weak_from_this();
    auto item = Utils::initWithHandler(localizedString("Create Workspace..."), "", [weak](const auto&) {
        if (auto self = weak.lock()) {
            self->showCreateWorkspace();
        }
    });
    setWorkspaceMenuSymbol(*item, "plus");
    menu.addItem(item);
}

void WorkspaceController::makeManageWorkspacesItem(NSMenu& menu) {
    auto store = store_.lock();
    if (!store) {
        return;
    }
    // Passes no profile, while the "Manage..." item in a profile's submenu uses the same hook with
    // that profile's identifier.
    auto item = Utils::initWithHandler(localizedString("Manage Workspaces..."), "",
                                       [store](const auto&) { WorkspaceUIHooks::showProfile(std::nullopt); });
    setWorkspaceMenuSymbol(*item, "gearshape");
    menu.addItem(item);
}

// Adds Restore, a separator, Manage and Delete for one profile; adds nothing when the store is
// gone.
void WorkspaceController::addWorkspaceActionItems(const WorkspaceProfile& profile, NSMenu& submenu) {
    auto store = store_.lock();
    if (!store) {
        return;
    }
    // Copied for the handlers: the profile itself belongs to the caller's list, which no longer
    // exists when an item is chosen.
    auto profileID = profile.id;
    std::weak_ptr<WorkspaceStore> weakStore = store;
    auto restore =
        Utils::initWithHandler(localizedString("Restore"), "", [weakStore, profileID](const auto&) {
            // A menu handler cannot wait for a restore, so it starts a main-actor task and
            // returns. The store is locked only once the task runs; if it has gone by then,
            // nothing happens.
            Concurrency::spawn(Concurrency::MainActor::shared(),
                               [weakStore, profileID]() -> Concurrency::Task<void> {
                                   if (auto store = weakStore.lock()) {
                                       auto restoring = restoreProfileForUserRequest(
                                           store, profileID, "Restoring a workspace from the menu failed:");
                                       co_await std::move(restoring);
                                   }
                               });
        });
    // Read once while the menu is being built, so the item shows the state of that moment and does
    // not follow a restore that starts or ends later.
    restore->setEnabled(!store->restorer()->isRestoring());
    submenu.addItem(restore);
    submenu.addItem(NSMenuItem::separatorItem());
    submenu.addItem(Utils::initWithHandler(localizedString("Manage..."), "", [store, profileID](const auto&) {
        WorkspaceUIHooks::showProfile(profileID);
    }));
    std::weak_ptr<WorkspaceController> weak = weak_from_this();
    submenu.addItem(Utils::initWithHandler(localizedString("Delete..."), "", [weak, profileID](const auto&) {
        auto self = weak.lock();
        // The store is reached through the controller, so the deletion is skipped when either of
        // them has gone.
        auto owner = self ? self->store() : nullptr;
        if (owner) {
            WorkspaceUIHooks::deleteProfile(owner, profileID);
        }
    }));
}

// Returns the plain name unless several profiles share it, and then adds where the profile's
// windows go. Two profiles named "Work", one with bindings on the desktops at index 0 and 2, give
// "Work - Desktop 1/3" for that one. If no binding leads to a numbered desktop but one leads to a
// full-screen desktop, the suffix is "Full Screen"; with neither, the name stays bare.
std::string WorkspaceController::profileMenuTitle(const WorkspaceProfile& profile,
                                                  const std::map<std::string, int>& nameCounts) {
    auto base = profile.name.empty() ? localizedString("Untitled Workspace") : profile.name;
    // The lookup uses the stored name and not `base`, because the counts are keyed by stored
    // names; unnamed profiles are therefore counted under the empty string.
    auto count = nameCounts.find(profile.name);
    if (nameCounts.empty() || count == nameCounts.end() || count->second <= 1) {
        return base;
    }
    std::string numbers;
    bool onFullScreen = false;
    for (const auto& binding : profile.bindings) {
        auto desktop = profile.targetDesktop(binding.id);
        if (!desktop) {
            continue;
        }
        onFullScreen = onFullScreen || desktop->isFullScreen;
        // Indexes start at 0 and are shown from 1. A desktop without an index adds no number,
        // though it may already have set the full-screen flag.
        if (auto index = profile.desktopIndex(desktop->id)) {
            numbers += (numbers.empty() ? "" : "/") + std::to_string(*index + 1);
        }
    }
    // Numbers take precedence: a profile with both numbered and full-screen desktops shows only
    // the numbers.
    if (!numbers.empty()) {
        return base + " - " + localizedString("Desktop") + " " + numbers;
    }
    if (onFullScreen) {
        return base + " - " + localizedString("Full Screen");
    }
    return base;
}

void WorkspaceController::showCreateWorkspace() {
    auto store = store_.lock();
    if (!store) {
        return;
    }
    WorkspaceUIHooks::presentCreateWorkspacePanel(store, [](WorkspaceCUResult result) {
        // A failure with an empty message stays silent, since there would be nothing to display.
        const auto* failed = std::get_if<WorkspaceCUResult::Failed>(&result.value);
        if (failed && !failed->message.empty()) {
            showWorkspaceAlert(failed->message);
        }
        const auto* saved = std::get_if<WorkspaceCUResult::Saved>(&result.value);
        // A saved result can still carry a message, and it is shown even though the save counts as
        // a success.
        if (saved && saved->notStoredMessage) {
            showWorkspaceAlert(*saved->notStoredMessage);
        }
    });
}

} // namespace Workspace
