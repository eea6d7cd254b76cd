#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreAppIconModel.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayMotion.hpp"

#include <QImage>

#include <memory>
#include <optional>

namespace Workspace {

// One window row of a restore drawn as its application's icon: dimmed while it waits, breathing once started,
// with a status badge when done. The icon loads through the shared cache; the breathing runs on a display link
// only while the icon pulses. Main thread.
class WorkspaceRestoreAppIconView : public NSView {
public:
    struct Inputs {
        WorkspaceRestoreProgress::Window window;
        std::optional<Foundation::URL> applicationURL;
        double size = 40;
        bool isActiveBatch = false;
        bool reduceMotion = false;
        double sweepGlint = 0;
        // The drop shadow the grid casts under the icon, and the cluster's own opacity as it moves.
        WorkspaceRestoreAppIconShadow shadow;
        double clusterOpacity = 1;
    };

    explicit WorkspaceRestoreAppIconView(Inputs inputs, QWidget* parent = nullptr);
    ~WorkspaceRestoreAppIconView() override;

    // New inputs; a new identity restarts the load, the pulse starts or stops with the state.
    void setInputs(Inputs inputs);
    // What `setInputs` does when only the inputs a cluster's motion changes from frame to frame are new (the
    // window, its icon and its batch's state stay): no inputs to copy, nothing to load, no state change to
    // animate.
    void setMotionInputs(double size, double sweepGlint, double clusterOpacity);
    const Inputs& inputs() const { return inputs_; }

    // The state the icon is drawn in now: on its way (0.22 s) from the last one after a phase or in-progress change.
    WorkspaceRestoreAppIconVisualState visualState() const;
    // The state its inputs ask for, without the change's animation.
    WorkspaceRestoreAppIconVisualState targetVisualState() const;
    // The state change's way (0 → 1) and the badge's presence (0 gone → 1 shown; it scales from 0.75 as it comes).
    const WorkspaceRestoreOverlayMotion::MotionValue& stateMotion() const { return stateMotion_; }
    const WorkspaceRestoreOverlayMotion::MotionValue& badgeMotion() const { return badgeMotion_; }
    // A badge whose phase changes while shown cross-fades its symbol and colour (0 the old one → 1 the new one).
    const WorkspaceRestoreOverlayMotion::MotionValue& badgeSwapMotion() const { return badgeSwap_; }
    // The badge being faded out by that change; none once it is over.
    const std::optional<WorkspaceRestoreAppIconBadge>& previousBadge() const { return previousBadge_; }
    bool hasMotionTimer() const { return motionLink_ != nullptr; }
    std::optional<WorkspaceRestoreAppIconBadge> badge() const;
    const std::shared_ptr<NSImage>& icon() const { return icon_; }
    bool hasPulseTimer() const { return pulseLink_ != nullptr; }

    // Empties the overlay's icon cache and raises its generation.
    static void purgeIconCache() { WorkspaceRestoreAppIconCache::shared().purge(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updatePulse();
    void noteStateChange(const Inputs& previous, bool first);
    void updateMotionTimer();

    Inputs inputs_;
    std::shared_ptr<NSImage> icon_;
    QImage iconPicture_;
    QImage desaturatedPicture_;
    double desaturatedFor_ = 1;
    WorkspaceRestoreAppIconLoader loader_;
    std::unique_ptr<CADisplayLink> pulseLink_;
    double pulseStart_ = 0;
    double pulse_ = 1;
    WorkspaceRestoreOverlayMotion::MotionValue stateMotion_{1};
    WorkspaceRestoreAppIconVisualState fromState_;
    WorkspaceRestoreOverlayMotion::MotionValue badgeMotion_;
    // The badge last shown, drawn while it leaves.
    std::optional<WorkspaceRestoreAppIconBadge> lastBadge_;
    WorkspaceRestoreOverlayMotion::MotionValue badgeSwap_{1};
    std::optional<WorkspaceRestoreAppIconBadge> previousBadge_;
    std::unique_ptr<CADisplayLink> motionLink_;
    QImage shadowPicture_;
};

} // namespace Workspace
