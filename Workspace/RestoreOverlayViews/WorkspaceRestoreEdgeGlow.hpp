#pragma once

#include "Platform/QuartzCore/CADisplayLink.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayMotion.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <memory>
#include <optional>

namespace MaterialView {
class NSMaterialView;
struct MaterialView;
}

namespace Workspace {

// The card's backdrop: a blurred dark tint over what lies behind (a material view), and over it a glow in the
// accent colour rising from the left and right edges. The glow breathes while the restore runs with motion allowed;
// otherwise it stands at half strength. A change of running or colour eases over `changeDuration` (the pulse settles
// to rest, the old colour cross-fades into the new); a frame timer runs only while the glow breathes or changes.
// Never takes a click.
class WorkspaceRestoreEdgeGlow : public QWidget {
public:
    static constexpr double restingOpacity = 0.5;
    static constexpr double pulseLow = 0.12;
    static constexpr double pulseHigh = 1.0;
    static constexpr double pulseHalfPeriod = 1.2;
    static constexpr double tintOpacity = 0.4;
    static constexpr double changeDuration = 0.6;

    WorkspaceRestoreEdgeGlow(SwiftUI::Color color, bool isRunning, bool reduceMotion, QWidget* parent = nullptr);
    ~WorkspaceRestoreEdgeGlow() override;

    void setValues(SwiftUI::Color color, bool isRunning, bool reduceMotion);
    bool pulsing() const { return isRunning_ && !reduceMotion_; }
    // Whether a frame timer runs: while the glow breathes or eases through a change.
    bool hasFrameTimer() const { return link_ != nullptr; }
    // The change under way (0 → 1, ease in and out over `changeDuration`); at rest at 1.
    const WorkspaceRestoreOverlayMotion::MotionValue& changeMotion() const { return change_; }
    // The share of the glow still in the previous colour (0 once the cross-fade is over).
    double previousColourShare() const;
    // 0.58 of the longer side.
    static double glowRadius(double width, double height);
    // The glow group's opacity now.
    double glowOpacity() const;
    // The glow group in `color` over `size`, drawn once per size and colour.
    static QImage glowGroupPicture(const SwiftUI::Color& color, QSize size);
    // Draws the glow group over `size` (without the backdrop).
    void paintGlow(QPainter& painter, QSize size);
    // Draws the backdrop and the glow group over the whole widget.
    void paintLayers(QPainter& painter);
    // The backdrop's settings and the material view drawing them.
    static MaterialView::MaterialView backdropSettings();
    MaterialView::NSMaterialView* backdrop() const { return backdrop_; }
    // How many times the backdrop's picture was drawn: once per size, not per frame.
    int backdropPictureCount() const { return backdropPictures_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTimer();
    double pulseOpacity(double now) const;
    // The glow group over `size`, over one colour `below` if any, laid by pixel loops where the painter
    // allows; false with nothing drawn elsewhere. Makes the group's pictures for the size.
    bool layGlow(QPainter& painter, QSize size, std::optional<QRgb> below);

    SwiftUI::Color color_;
    bool isRunning_;
    bool reduceMotion_;
    double pulseStart_ = 0;
    std::unique_ptr<CADisplayLink> link_;
    // The glow group drawn once per size and colour; frames only change its opacity.
    QImage glowPicture_;
    // The change's start: the opacity shown then, and the colour being faded out (with its picture).
    WorkspaceRestoreOverlayMotion::MotionValue change_{1};
    double changeFromOpacity_ = restingOpacity;
    std::optional<SwiftUI::Color> previousColor_;
    QImage previousPicture_;
    MaterialView::NSMaterialView* backdrop_ = nullptr;
    // The material blurs what lies behind it within the panel, and the panel is clear: its look changes only with
    // its size. Drawn once per size at the material's own scale, then only copied.
    QImage backdropPicture_;
    // Its colour where it has only one.
    std::optional<QRgb> backdropColour_;
    int backdropPictures_ = 0;
    // The pictures above as last stretched over the panel at its device's resolution.
    RestoreOverlayPainting::StretchedPicture glowStretched_;
    RestoreOverlayPainting::StretchedPicture previousStretched_;
    RestoreOverlayPainting::StretchedPicture backdropStretched_;
    QWidget* glowLayer_ = nullptr;
};

} // namespace Workspace
