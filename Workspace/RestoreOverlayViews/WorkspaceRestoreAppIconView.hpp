#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreAppIconModel.hpp"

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
    };

    explicit WorkspaceRestoreAppIconView(Inputs inputs, QWidget* parent = nullptr);
    ~WorkspaceRestoreAppIconView() override;

    // New inputs; a new identity restarts the load, the pulse starts or stops with the state.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    WorkspaceRestoreAppIconVisualState visualState() const;
    std::optional<WorkspaceRestoreAppIconBadge> badge() const;
    const std::shared_ptr<NSImage>& icon() const { return icon_; }
    bool hasPulseTimer() const { return pulseLink_ != nullptr; }

    // Empties the overlay's icon cache and raises its generation.
    static void purgeIconCache() { WorkspaceRestoreAppIconCache::shared().purge(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updatePulse();

    Inputs inputs_;
    std::shared_ptr<NSImage> icon_;
    QImage iconPicture_;
    WorkspaceRestoreAppIconLoader loader_;
    std::unique_ptr<CADisplayLink> pulseLink_;
    double pulseStart_ = 0;
    double pulse_ = 1;
};

} // namespace Workspace
