#pragma once

#include "Platform/QuartzCore/CADisplayLink.hpp"
#include "Platform/SwiftUI/Color.hpp"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <memory>

namespace MaterialView {
class NSMaterialView;
struct MaterialView;
}

namespace Workspace {

// The card's backdrop: a blurred dark tint over what lies behind (a material view), and over it a glow in the
// accent colour rising from the left and right edges. The glow breathes while the restore runs with motion allowed;
// otherwise it stands at half strength and no timer runs. Never takes a click.
class WorkspaceRestoreEdgeGlow : public QWidget {
public:
    static constexpr double restingOpacity = 0.5;
    static constexpr double pulseLow = 0.12;
    static constexpr double pulseHigh = 1.0;
    static constexpr double pulseHalfPeriod = 1.2;
    static constexpr double tintOpacity = 0.4;

    WorkspaceRestoreEdgeGlow(SwiftUI::Color color, bool isRunning, bool reduceMotion, QWidget* parent = nullptr);
    ~WorkspaceRestoreEdgeGlow() override;

    void setValues(SwiftUI::Color color, bool isRunning, bool reduceMotion);
    bool pulsing() const { return isRunning_ && !reduceMotion_; }
    bool hasPulseTimer() const { return link_ != nullptr; }
    // 0.58 of the longer side.
    static double glowRadius(double width, double height);
    // The glow group's opacity now.
    double glowOpacity() const;
    // Draws the glow group over `size` (without the backdrop).
    void paintGlow(QPainter& painter, QSize size);
    // The backdrop's settings and the material view drawing them.
    static MaterialView::MaterialView backdropSettings();
    MaterialView::NSMaterialView* backdrop() const { return backdrop_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePulse();

    SwiftUI::Color color_;
    bool isRunning_;
    bool reduceMotion_;
    double pulseStart_ = 0;
    std::unique_ptr<CADisplayLink> link_;
    // The glow group drawn once per size and colour; frames only change its opacity.
    QImage glowPicture_;
    MaterialView::NSMaterialView* backdrop_ = nullptr;
    QWidget* glowLayer_ = nullptr;
};

} // namespace Workspace
