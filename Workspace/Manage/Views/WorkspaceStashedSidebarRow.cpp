/*
 * Builds and paints one sidebar row for a stash from a snapshot of its state. The constructor and
 * the four-argument update store that state and then call render, which fills in the texts and
 * colours; paintEvent draws the background behind them from the same fields. Hover and press are
 * tracked by the row's own event handlers and survive an update. A completed left click starts an
 * asynchronous task on the main actor that asks the shared action handler to select the stash; the
 * row does not mark itself selected but waits for the next update.
 */
#include "Workspace/Manage/Views/WorkspaceStashedSidebarRow.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/Stash/StashTimeFormatter.hpp"
#include "Workspace/StashViews/StashIconBadge.hpp"
#include "Workspace/StashViews/StashViewPainting.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Workspace {

namespace {

constexpr double stashRowCornerRadius = 8;

// The inset moves all four edges inwards while the corner radius stays 8: a 100 by 40 rectangle
// with inset 0.5 becomes 99 by 39, starting at (0.5, 0.5).
QPainterPath stashRowPath(const QRectF& bounds, double inset) {
    QPainterPath path;
    path.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), stashRowCornerRadius, stashRowCornerRadius);
    return path;
}

// Starts from the widget's own font, so the family is kept, and so is the weight unless semibold
// is asked for.
QFont stashRowFont(const QWidget& widget, double size, bool semibold) {
    QFont font = widget.font();
    font.setPointSizeF(size);
    if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

} // namespace

WorkspaceStashedSidebarRow::WorkspaceStashedSidebarRow(SwiftUI::ColorScheme colorScheme, StashedWorkspace stashed,
                                                       bool isSelected,
                                                       std::shared_ptr<WorkspaceStashedSidebarActionHandling> actions,
                                                       QWidget* parent)
    : QWidget(parent), colorScheme_(colorScheme), stashed_(std::move(stashed)), isSelected_(isSelected),
      actions_(std::move(actions)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    badge_ = new StashIconBadge(std::string(StashTheme::stashedSymbolName), 26, 6, this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(3);
    auto* first = new QHBoxLayout();
    first->setSpacing(4);
    title_ = new QLabel(QString::fromStdString(WorkspaceResourceBundle::localizedString("Stash")), this);
    title_->setObjectName("title");
    title_->setFont(stashRowFont(*this, 13, true));
    time_ = new QLabel(this);
    time_->setObjectName("stashedAt");
    time_->setFont(stashRowFont(*this, 10, false));
    first->addWidget(title_);
    // The stretch takes the spare width, which keeps the time at the trailing edge.
    first->addStretch(0);
    first->addWidget(time_);
    count_ = new QLabel(this);
    count_->setObjectName("windowCount");
    count_->setFont(stashRowFont(*this, 10, false));
    lines->addLayout(first);
    lines->addWidget(count_);
    row->addLayout(lines, 1);
    menuView_ = new WorkspaceStashedRowContextMenu::MenuView({actions_}, this);
    // Must come last, since render uses the badge and all three labels without null checks.
    render();
}

void WorkspaceStashedSidebarRow::update(SwiftUI::ColorScheme colorScheme, StashedWorkspace stashed, bool isSelected,
                                        std::shared_ptr<WorkspaceStashedSidebarActionHandling> actions) {
    colorScheme_ = colorScheme;
    stashed_ = std::move(stashed);
    isSelected_ = isSelected;
    actions_ = std::move(actions);
    // The menu holds its own configuration, so it has to be given the new handler together with
    // the row; otherwise the two could act on different handlers.
    menuView_->configuration = {actions_};
    render();
}

std::string WorkspaceStashedSidebarRow::windowCountText(std::int64_t count) {
    // The noun is localized on its own and then inserted into the localized pattern, so a
    // translation can reorder number and noun.
    return WorkspaceResourceBundle::localizedFormat(
        "%lld %@", {count, WorkspaceResourceBundle::localizedString(count < 2 ? "window" : "windows")});
}

void WorkspaceStashedSidebarRow::render() {
    // The age is measured against the present only here, so the text stays as it is until the next
    // update.
    time_->setText(QString::fromStdString(
        StashTimeFormatter::relativeDescription(stashed_.stashedAt, Foundation::Date::now())));
    count_->setText(QString::fromStdString(windowCountText(stashed_.windowCount())));
    // The content is dark on the amber of the selection.
    const auto scheme = isSelected_ ? SwiftUI::ColorScheme::dark : colorScheme_;
    badge_->setColorScheme(scheme);
    QColor primary = SFSymbols::symbolQColor(SwiftUI::Color::primary(), scheme);
    QColor detail = primary;
    if (isSelected_) {
        // Scales the alpha the colour already has: 1.0 becomes 0.85.
        detail.setAlphaF(detail.alphaF() * 0.85f);
    } else {
        detail = SFSymbols::symbolQColor(SwiftUI::Color::secondary(), scheme);
    }
    auto paint = [](QLabel* label, const QColor& colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    };
    paint(title_, primary);
    paint(time_, detail);
    paint(count_, detail);
    // Qualified because the row's own update hides the QWidget one that schedules a repaint.
    QWidget::update();
}

void WorkspaceStashedSidebarRow::enterEvent(QEnterEvent*) {
    isHovered_ = true;
    QWidget::update();
}

void WorkspaceStashedSidebarRow::leaveEvent(QEvent*) {
    isHovered_ = false;
    QWidget::update();
}

void WorkspaceStashedSidebarRow::mousePressEvent(QMouseEvent* event) {
    // On macOS, Qt reports the Control key as MetaModifier, so a Control-click is left to be
    // handled as a secondary click, like the other buttons.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::MetaModifier)) {
        event->ignore();
        return;
    }
    pressed_ = true;
}

void WorkspaceStashedSidebarRow::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press that began on this row and a release still inside it; dragging
    // off before letting go cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && actions_) {
        // The task captures the handler's shared pointer instead of the row, so it does not use
        // the row's fields once started.
        Concurrency::spawn(Concurrency::MainActor::shared(),
                           [actions = actions_]() -> Concurrency::Task<void> { co_await actions->selectStash(); });
    }
}

void WorkspaceStashedSidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (isSelected_) {
        // The fill uses the window's scheme, not the dark one render picks for the content of a
        // selected row. Returning here leaves out the dashed border.
        painter.fillPath(stashRowPath(bounds, 0),
                         SFSymbols::symbolQColor(StashTheme::withOpacity(StashTheme::amber(), 0.8), colorScheme_));
        return;
    }
    painter.fillPath(stashRowPath(bounds, 0),
                     SFSymbols::symbolQColor(StashTheme::accentFill(colorScheme_, isHovered_), colorScheme_));
    painter.setPen(stashDashedBorderPen(colorScheme_));
    // A stroke is centred on its path, so insetting by half the line width keeps its outer half
    // from being clipped at the widget's edge.
    painter.drawPath(stashRowPath(bounds, StashTheme::dashedBorderStyle().lineWidth / 2));
}

} // namespace Workspace
