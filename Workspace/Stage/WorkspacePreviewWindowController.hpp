#pragma once

#include "Workspace/Stage/WorkspaceStageConfiguration.hpp"
#include "Workspace/Stage/WorkspaceStagePreviewRailViewModel.hpp"

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWindowContent.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Workspace {

class WorkspaceStore;

// The rail's panel: full-screen, clear, never key or main, always drawn with the active appearance.
class WorkspacePreviewPanel final : public NSPanel {
public:
    WorkspacePreviewPanel();
    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }
    bool _hasActiveAppearance() const override { return true; }
};

// The stage rail's window controller: one for the process. It watches the pointer at the configured screen edge,
// slides the rail in after the dwell and out after the leave delay, and restores the profile whose card is
// clicked. Views that must keep the rail on screen while the pointer is elsewhere (a card's context menu, the
// stash section's menu, the stage preferences page) hold it under a key of their own and release that key when
// they close or go away. Main thread only.
class WorkspacePreviewWindowController final : public WorkspaceStagePreviewRailActionHandling,
                                               public std::enable_shared_from_this<WorkspacePreviewWindowController> {
public:
    enum class TransitionState { idle, showing, hiding };

    // Created on first use.
    static std::shared_ptr<WorkspacePreviewWindowController> shared();
    // A controller of its own (tests); the store starts as the shared store only once activated.
    static std::shared_ptr<WorkspacePreviewWindowController> make();

    // Builds the rail view for a screen; the views register it. Handed the hosting view the panel shows now, it
    // replaces only that view's root and hands the same hosting view back, so a rail on screen keeps its state
    // (it does not slide in again). Without a factory the panel stays empty (the pointer logic and the holds work
    // the same).
    using RailViewFactory = std::function<std::shared_ptr<NSWindowContent>(
        const std::shared_ptr<NSWindowContent>& hostingView, const std::shared_ptr<NSScreen>& screen,
        const std::shared_ptr<WorkspaceStagePreviewRailViewModel>& model,
        const Utils::LiquidGlassStyle& glassEffectStyle, double blurOutset)>;
    static void setRailViewFactory(RailViewFactory factory);

    void activate(std::shared_ptr<WorkspaceStore> store);
    void deactivate();
    // Re-reads the stage configuration and adapts: off or hidden deactivates; otherwise a shown or held rail is
    // placed again at once.
    void applyConfiguration();

    // Holding a held key again changes nothing; while any key is held the rail is brought in (when the stage is
    // enabled and not hidden) and does not hide because the pointer left it.
    void holdVisibility(const Foundation::UUID& key);
    // Releasing a key that is not held does nothing; with the last key gone the rail follows the pointer again.
    void releaseVisibilityHold(const Foundation::UUID& key);
    const std::set<Foundation::UUID>& visibilityHoldKeys() const { return visibilityHoldKeys_; }
    bool isHeldVisible() const { return !visibilityHoldKeys_.empty(); }

    // A card was clicked: hide the rail (unless held) and restore the profile with `completeWorkspace`.
    void handleSelectedProfileChange(const WorkspaceProfile& profile);
    void hide(bool animated);

    // MARK: Rail actions
    void didSelectProfile(const WorkspaceProfile& profile) override { handleSelectedProfileChange(profile); }
    void didRequestStash() override;
    void didRequestResumeStash() override;
    void didRequestCreateWorkspace() override;

    // MARK: State
    const std::shared_ptr<WorkspaceStore>& store() const { return store_; }
    const std::shared_ptr<WorkspaceStagePreviewRailViewModel>& viewModel() const { return viewModel_; }
    const std::shared_ptr<WorkspacePreviewPanel>& panel() const { return panel_; }
    const std::shared_ptr<NSScreen>& activeScreen() const { return activeScreen_; }
    TransitionState transitionState() const { return transitionState_; }
    std::int64_t transitionGeneration() const { return transitionGeneration_; }
    bool isActivated() const { return !cancellables_.empty(); }
    bool hasPendingDwell() const { return edgeHoverDwellTask_.has_value(); }
    bool hasPendingLeave() const { return edgeLeaveDismissTask_.has_value(); }

    static constexpr double triggerThickness = 2;
    static constexpr double showDuration = 0.22;
    static constexpr double hideDuration = 0.18;

    // The 3 pt band at the edge: 1 pt beyond it and 2 pt into the screen.
    static CGRect edgeTriggerRect(CGRect screenFrame, WorkspaceStageConfiguration::Edge edge);
    // The pointer in bottom-left-origin screen coordinates.
    static CGPoint currentPointerLocation();

    WorkspacePreviewWindowController();
    WorkspacePreviewWindowController(const WorkspacePreviewWindowController&) = delete;
    WorkspacePreviewWindowController& operator=(const WorkspacePreviewWindowController&) = delete;

    // MARK: Pointer logic
    void handleMouseMoved(CGPoint location);
    bool isPointerInRailZone(CGPoint location) const;
    std::shared_ptr<NSScreen> resolveScreen(std::optional<CGPoint> location) const;

private:
    void show(bool preservingActiveScreen);
    void scheduleEdgeHoverDwell();
    void scheduleEdgeLeaveDismiss();
    void cancelEdgeTasks();
    void updateMousePassthrough(CGPoint location);
    void installRailView(const std::shared_ptr<NSScreen>& screen);
    void resetPresentation();
    void bindViewModel();
    void handleRailFrameChange(const std::optional<CGRect>& frame);
    std::shared_ptr<WorkspaceStagePreviewRailViewModel> makeViewModel(std::shared_ptr<WorkspaceStore> store);

    std::shared_ptr<WorkspaceStagePreviewRailViewModel> viewModel_;
    std::shared_ptr<WorkspaceStore> store_;
    std::vector<Combine::AnyCancellable> cancellables_;
    std::vector<Combine::AnyCancellable> viewModelCancellables_;
    std::optional<Concurrency::TaskHandle<void>> edgeHoverDwellTask_;
    std::optional<Concurrency::TaskHandle<void>> edgeLeaveDismissTask_;
    std::set<Foundation::UUID> visibilityHoldKeys_;
    std::shared_ptr<NSScreen> activeScreen_;
    TransitionState transitionState_ = TransitionState::idle;
    std::int64_t transitionGeneration_ = 0;
    std::shared_ptr<NSWindowContent> hostingView_;
    std::shared_ptr<WorkspacePreviewPanel> panel_;
};

} // namespace Workspace
