#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/CoreGraphics/Types/CGAffineTransform.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/ProfilesEditor/WorkspaceCUResult.hpp"

#include <QPointer>

#include <functional>
#include <memory>

class NSHostingController;
class NSScreen;
class QWidget;

namespace Workspace {

class WorkspaceStore;
class WorkspaceCreateView;

// The one owner of the floating create-workspace panel. Each presentation builds a fresh model and create view and
// puts them into the panel (reused while it is not closing); the view's outcome closes the panel, reaches the
// caller's completion and, after a save, opens the Manage Workspaces window on the new profile. Main thread.
class WorkspaceCUController final : public std::enable_shared_from_this<WorkspaceCUController> {
public:
    static constexpr const char* panelIdentifier = "Vantrel Workspace Space Selection";
    static constexpr const char* entranceAnimationKey = "workspaceCreateEntrance";
    static constexpr const char* exitAnimationKey = "workspaceCreateExit";
    static constexpr double entranceDelay = 0.1;
    static constexpr double entranceDuration = 0.18;
    static constexpr double exitDuration = 0.15;
    static constexpr double shrunkenScale = 0.97;

    // The panel: always drawn active, Escape ignored, closed with a short shrink and fade.
    class WindowPanel final : public NSPanel {
    public:
        WindowPanel(CGRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing, bool defer);

        bool isClosing() const { return isClosing_; }
        // The controller that hosts the current view (the entrance and the close animate its view).
        const std::shared_ptr<NSHostingController>& hostingController() const { return hostingController_; }
        void setHostingController(std::shared_ptr<NSHostingController> controller);

        bool canBecomeKeyWindow() const override { return true; }
        bool canBecomeMainWindow() const override { return true; }
        bool _hasActiveAppearance() const override { return true; }
        void cancelOperation() override {}
        void close() override;

    private:
        void finishClose();
        void removeHostedContent();

        bool isClosing_ = false;
        std::shared_ptr<NSHostingController> hostingController_;
    };

    // Opens the Manage Workspaces window on a profile; that window registers it. None: nothing opens.
    using RevealProfile = std::function<void(std::shared_ptr<WorkspaceStore> store, Foundation::UUID profileID)>;
    static void setRevealProfile(RevealProfile reveal);

    static const std::shared_ptr<WorkspaceCUController>& shared();
    // Registers the panel with the workspace controller's create-panel hooks.
    static void registerWithWorkspaceController();

    void presentCreateWorkspacePanel(std::shared_ptr<WorkspaceStore> store,
                                     std::function<void(WorkspaceCUResult)> completion);
    // Closes the panel with its exit animation; nothing without one.
    void closePanel();

    const std::shared_ptr<WindowPanel>& window() const { return window_; }
    // The create view the panel hosts now; null when none.
    WorkspaceCreateView* hostedView() const;

    void showPanel(WorkspaceCreateView* rootView);
    std::shared_ptr<WindowPanel> makeWindowPanel(std::shared_ptr<NSHostingController> contentViewController);

    // Orders the panel out and forgets it (tests: the next test's Mac gets a panel of its own).
    void dropPanelForTesting();

    // Scales by the shrunken scale about the layer's centre.
    static CGAffineTransform shrunkenTransform(CGSize layerSize);

private:
    void runEntrance(const std::weak_ptr<WindowPanel>& panel, const std::weak_ptr<NSHostingController>& hosting,
                     const std::shared_ptr<NSScreen>& screen);

    std::shared_ptr<WindowPanel> window_;
};

} // namespace Workspace
