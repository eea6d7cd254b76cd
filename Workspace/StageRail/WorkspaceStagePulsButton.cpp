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
    const QFontMetricsF caption(StageRailPainting::systemFont(look_.captionSize));
    const double width = 12 + look_.symbolSize + look_.captionSpacing +
                         caption.horizontalAdvance(QString::fromStdString(look_.caption)) + 12;
    const double height = 5 + std::max(caption.height(), look_.symbolSize + look_.symbolBottomPadding) + 5;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QRectF WorkspaceStageRailButton::symbolRect() const {
    const double side = look_.symbolSize;
    // The padded symbol is centred across the row, so the symbol itself sits half its padding higher.
    const double top = (height() - side - look_.symbolBottomPadding) / 2;
    const double left = axis_ == StageRailAxis::horizontal ? (width() - side) / 2 : 12;
    return QRectF(left, top, side, side);
}

SwiftUI::ColorScheme WorkspaceStageRailButton::surroundingScheme() const {
    return SwiftUI::environment(*this).colorScheme;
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
    const SwiftUI::ColorScheme around = surroundingScheme();
    if (hover_) {
        QPainterPath accent;
        accent.addRoundedRect(capsule, radius, radius);
        painter.fillPath(accent, StageRailPainting::accentColor(around, 0.35));
    }
    StageRailPainting::paintGlassPlate(painter, capsule, radius, glassEffectStyle_, around, false);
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
    const QRectF symbol = symbolRect();
    StageRailPainting::paintSymbol(painter, look_.symbolName, symbol, look_.symbolSize, look_.symbolWeight,
                                   glyphColor());
    if (axis_ == StageRailAxis::horizontal) {
        return;
    }
    painter.setFont(StageRailPainting::systemFont(look_.captionSize));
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
              // The caption in the body font the rail's texts inherit.
              ? Look{"plus", 12, SwiftUI::FontWeight::semibold, 0,
                     WorkspaceResourceBundle::localizedString("Create workspace"), 13, 3}
              : Look{"plus", 20, SwiftUI::FontWeight::regular, 0, {}, 13, 0},
          std::move(glassEffectStyle),
          [viewModel] {
              if (viewModel) {
                  viewModel->createWorkspace();
              }
          },
          parent) {
}

} // namespace Workspace
