#pragma once

#include "Platform/Foundation/Values/UUID.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace Deskloom {

class DeskloomMenuBarController;

// What the menu bar needs of the host workspace controller. The host wires these when it builds the menu bar;
// an empty closure does nothing (an empty `prepareInteraction` lets nothing through).
struct DeskloomMenuBarWorkspaceHooks {
    // The interaction gate: true when the workspace engine runs (the panel has been closed by then); false when
    // onboarding is in front and the command must be dropped.
    std::function<bool()> prepareInteraction;
    // Restores the profile in a task the host tracks (it makes the task's key itself).
    std::function<void(Foundation::UUID)> restoreProfile;
    // Opens the Manage Workspaces window on its settings pages, letting the window choose the page.
    std::function<void()> showPreferencePages;
    // Opens the Manage Workspaces window with no profile selected, with the host's settings pages.
    std::function<void()> showManageWithoutProfile;
    // Quits the application, once the host has had its say; empty: quits at once.
    std::function<void()> quit;
};

// The commands of one profile's submenu.
class DeskloomMenuBarProfileActionHandling {
public:
    virtual ~DeskloomMenuBarProfileActionHandling() = default;
    virtual void restoreProfile(const Foundation::UUID& profileID) const = 0;
    virtual void editProfile(const Foundation::UUID& profileID) const = 0;
    virtual void deleteProfile(const Foundation::UUID& profileID) const = 0;
};

// The commands of the stashed workspace (there is only one).
class DeskloomMenuBarStashActionHandling {
public:
    virtual ~DeskloomMenuBarStashActionHandling() = default;
    virtual void resumeStash() const = 0;
    virtual void showStashDetails() const = 0;
    virtual void editStashNote() const = 0;
    virtual void clearStash() const = 0;
};

// Everything the panel's content sends.
class DeskloomMenuBarActionHandling : public DeskloomMenuBarProfileActionHandling,
                                      public DeskloomMenuBarStashActionHandling {
public:
    virtual void stashAllDesktops() const = 0;
    virtual void newWorkspace() const = 0;
    virtual void openSettings() const = 0;
    virtual void quit() const = 0;
    virtual void dismissPanel() const = 0;
};

// The value the panel's views hold to send commands back. It holds the controller weakly: once the controller is
// gone every command does nothing. Every command but dismiss and quit first passes the host's interaction gate.
// Main thread.
class DeskloomMenuBarActionHandler final : public DeskloomMenuBarActionHandling {
public:
    explicit DeskloomMenuBarActionHandler(std::weak_ptr<DeskloomMenuBarController> controller)
        : controller_(std::move(controller)) {}

    void restoreProfile(const Foundation::UUID& profileID) const override;
    void editProfile(const Foundation::UUID& profileID) const override;
    void deleteProfile(const Foundation::UUID& profileID) const override;
    void resumeStash() const override;
    void showStashDetails() const override;
    void editStashNote() const override;
    void clearStash() const override;
    void stashAllDesktops() const override;
    void newWorkspace() const override;
    void openSettings() const override;
    void quit() const override;
    void dismissPanel() const override;

    std::shared_ptr<DeskloomMenuBarController> controller() const { return controller_.lock(); }

private:
    // The controller when it lives and the gate lets the command through.
    std::shared_ptr<DeskloomMenuBarController> passGate() const;

    std::weak_ptr<DeskloomMenuBarController> controller_;
};

} // namespace Deskloom
