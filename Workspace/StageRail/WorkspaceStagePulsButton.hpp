#pragma once

#include "Workspace/Stage/WorkspaceStagePreviewRailViewModel.hpp"

#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Platform/SwiftUI/Image.hpp"
#include "Utils/Glass/LiquidGlassStyle.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace Workspace {

enum class StageRailAxis { horizontal, vertical };

// A capsule button of the rail: a symbol with a caption along a vertical rail, the symbol alone in a 30 × 30
// circle along a horizontal one. Its glyphs are light whatever the scheme; the glass under them, and the accent
// hovering lays beneath it, are in the scheme the button is drawn in (the rail's).
class WorkspaceStageRailButton : public QWidget {
public:
    struct Look {
        std::string symbolName;
        double symbolSize = 12;
        SwiftUI::FontWeight symbolWeight = SwiftUI::FontWeight::semibold;
        // Room left under the symbol, which lifts it in its row by half as much.
        double symbolBottomPadding = 0;
        std::string caption;
        double captionSize = 13;
        double captionSpacing = 3;
    };

    WorkspaceStageRailButton(StageRailAxis axis, Look look, Utils::LiquidGlassStyle glassEffectStyle,
                             std::function<void()> action, QWidget* parent = nullptr);

    StageRailAxis axis() const { return axis_; }
    bool isHovered() const { return hover_; }
    // Where the symbol's square lies in the button.
    QRectF symbolRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The hover layer and the glyphs' colour; the stash button has its own.
    virtual void paintBackground(QPainter& painter, const QRectF& capsule);
    virtual QColor glyphColor() const;
    const Utils::LiquidGlassStyle& glassEffectStyle() const { return glassEffectStyle_; }
    // The scheme around the button, which its content does not take.
    SwiftUI::ColorScheme surroundingScheme() const;

private:
    StageRailAxis axis_;
    Look look_;
    Utils::LiquidGlassStyle glassEffectStyle_;
    std::function<void()> action_;
    bool hover_ = false;
    bool pressed_ = false;
};

// The rail's "+": asks the rail model to create a workspace (the rail stays on screen).
class WorkspaceStagePulsButton final : public WorkspaceStageRailButton {
public:
    WorkspaceStagePulsButton(std::shared_ptr<WorkspaceStagePreviewRailViewModel> viewModel, StageRailAxis axis,
                             Utils::LiquidGlassStyle glassEffectStyle, QWidget* parent = nullptr);
};

} // namespace Workspace
