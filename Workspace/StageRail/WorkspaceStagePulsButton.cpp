#include "Workspace/StageRail/WorkspaceStagePulsButton.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/StageRail/WorkspaceStageRailPainting.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"

#include "Utils/Views/HoverAwareView.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace Workspace {

WorkspaceStageRailButton::WorkspaceStageRailButton(StageRailAxis axis, Look look, Utils::LiquidGlassStyle glassEffectStyle,
                                                   std::function<void()> action, QWidget* parent)
    : QWidget(parent), axis_(axis), look_(std::move(look)), glassEffectStyle_(std::move(glassEffectStyle)),
      action_(std::move(action)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    QPointer<WorkspaceStageRailButton> weak(this);
    Utils::onMouseInside(this, Utils::HoverAwareMode::hovered, [weak](bool inside) {
        if (weak && weak->hover_ != inside) {
            weak->hover_ = inside;
            weak->update();
        }
    });
}

QSize WorkspaceStageRailButton::sizeHint() const {
    if (axis_ == StageRailAxis::horizontal) {
        return {30, 30};
    }
    const QFontMetricsF caption(StageRailPainting::systemFont(12));
    const double width = 12 + look_.symbolSize + look_.captionSpacing +
                         caption.horizontalAdvance(QString::fromStdString(look_.caption)) + 12;
    const double height = 5 + std::max(caption.height(), look_.symbolSize + 2) + 5;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void WorkspaceStageRailButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
}

void WorkspaceStageRailButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && action_) {
        action_();
    }
}

void WorkspaceStageRailButton::paintBackground(QPainter& painter, const QRectF& capsule) {
    const double radius = std::min(capsule.width(), capsule.height()) / 2;
    if (hover_) {
        QPainterPath accent;
        accent.addRoundedRect(capsule, radius, radius);
        // Behind the content, in the scheme around the button (its content alone is dark).
        painter.fillPath(accent, StageRailPainting::accentColor(SwiftUI::environment(*this).colorScheme, 0.35));
    }
    StageRailPainting::paintGlassPlate(painter, capsule, radius, glassEffectStyle_, SwiftUI::ColorScheme::dark, false);
    QPainterPath gray;
    gray.addRoundedRect(capsule, radius, radius);
    painter.fillPath(gray, QColor::fromRgbF(0.5, 0.5, 0.5, 0.166));
}

QColor WorkspaceStageRailButton::glyphColor() const {
    return StageRailPainting::primaryColor(SwiftUI::ColorScheme::dark);
}

void WorkspaceStageRailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    paintBackground(painter, bounds);
    if (axis_ == StageRailAxis::horizontal) {
        StageRailPainting::paintSymbol(painter, look_.symbolName, bounds, look_.symbolSize,
                                       look_.symbolWeight, glyphColor());
        return;
    }
    const QFont font = StageRailPainting::systemFont(12);
    const QRectF symbol(12, 0, look_.symbolSize, bounds.height());
    StageRailPainting::paintSymbol(painter, look_.symbolName, symbol, look_.symbolSize, look_.symbolWeight,
                                   glyphColor());
    painter.setFont(font);
    painter.setPen(glyphColor());
    painter.drawText(QRectF(symbol.right() + look_.captionSpacing, 0, bounds.width(), bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(look_.caption));
}

WorkspaceStagePulsButton::WorkspaceStagePulsButton(
    std::shared_ptr<WorkspaceStagePreviewRailViewModel> viewModel, StageRailAxis axis,
    Utils::LiquidGlassStyle glassEffectStyle, QWidget* parent)
    : WorkspaceStageRailButton(
          axis,
          axis == StageRailAxis::vertical
              ? Look{"plus", 12, SwiftUI::FontWeight::semibold,
                     WorkspaceResourceBundle::localizedString("Create workspace"), 3}
              : Look{"plus", 20, SwiftUI::FontWeight::regular, {}, 0},
          std::move(glassEffectStyle),
          [viewModel] {
              if (viewModel) {
                  viewModel->createWorkspace();
              }
          },
          parent) {
}

} // namespace Workspace
