#include "Workspace/Manage/Views/WorkspaceProfileListRow.hpp"

#include "Workspace/StageRail/ProfileBriefCellView.hpp"

#include "Utils/Views/HoverViewModifier.hpp"
#include "Utils/Views/ReorderableStack.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Workspace {

namespace {

constexpr double rowCornerRadius = 8;

bool profileRowPlainClick(const QMouseEvent& event) {
    return event.button() == Qt::LeftButton && !(event.modifiers() & Qt::MetaModifier);
}

} // namespace

WorkspaceProfileListRow::WorkspaceProfileListRow(SwiftUI::ColorScheme colorScheme, WorkspaceProfile profile,
                                                 SelectedProfileID selectedProfileID,
                                                 std::function<void(const WorkspaceProfile&)> deleteWorkspace,
                                                 QWidget* parent)
    : QWidget(parent), colorScheme_(colorScheme), profile_(std::move(profile)),
      selectedProfileID_(std::move(selectedProfileID)), deleteWorkspace_(std::move(deleteWorkspace)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(10, 10, 10, 10);
    cell_ = new ProfileBriefCellView(profile_, this);
    box->addWidget(cell_, 1, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    menuView_ = new WorkspaceProfileRowContextMenu::MenuView(menuConfiguration(), this);
    refresh();
}

WorkspaceProfileRowContextMenu WorkspaceProfileListRow::menuConfiguration() {
    QPointer<WorkspaceProfileListRow> weak(this);
    return {[weak] {
                if (weak) {
                    weak->select();
                }
            },
            [weak] {
                if (weak && weak->deleteWorkspace_) {
                    weak->deleteWorkspace_(weak->profile_);
                }
            }};
}

void WorkspaceProfileListRow::setProfile(WorkspaceProfile profile) {
    if (!(profile == profile_)) {
        profile_ = std::move(profile);
        cell_->setProfile(profile_);
    }
    refresh();
}

void WorkspaceProfileListRow::setColorScheme(SwiftUI::ColorScheme scheme) {
    colorScheme_ = scheme;
    refresh();
}

bool WorkspaceProfileListRow::isSelected() const {
    const auto selected = selectedProfileID_.get();
    return selected && *selected == profile_.id;
}

bool WorkspaceProfileListRow::showsHoverHighlight() const { return hoverEnabled_.value_or(false); }

void WorkspaceProfileListRow::refresh() {
    const bool selected = isSelected();
    cell_->setColorScheme(selected ? SwiftUI::ColorScheme::dark : colorScheme_);
    // The highlight follows the selection: it is made again when that changes.
    if (hoverEnabled_ != !selected) {
        delete hover_.data();
        hover_ = Utils::hoverViewModifier(this, !selected, Utils::roundedRectangleShape(rowCornerRadius));
        hover_->setColorScheme(colorScheme_);
        hoverEnabled_ = !selected;
    } else if (hover_) {
        hover_->setColorScheme(colorScheme_);
    }
    update();
}

void WorkspaceProfileListRow::select() { selectedProfileID_.set(profile_.id); }

bool WorkspaceProfileListRow::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        if (filteredSlot_) {
            filteredSlot_->removeEventFilter(this);
        }
        filteredSlot_ = dynamic_cast<Utils::ReorderableStackSlot*>(parentWidget()) ? parentWidget() : nullptr;
        if (filteredSlot_) {
            filteredSlot_->installEventFilter(this);
        }
    }
    return QWidget::event(event);
}

// In the list the slot takes the press (a drag may start from it); a release that did not move the minimum drag
// distance is a click.
bool WorkspaceProfileListRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filteredSlot_) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto& press = static_cast<QMouseEvent&>(*event);
            slotPress_ = profileRowPlainClick(press) ? std::optional<QPointF>(press.globalPosition()) : std::nullopt;
        } else if (event->type() == QEvent::MouseButtonRelease && slotPress_) {
            const auto& release = static_cast<QMouseEvent&>(*event);
            const QPointF moved = release.globalPosition() - *slotPress_;
            slotPress_.reset();
            if (std::hypot(moved.x(), moved.y()) < Utils::ReorderableStackSlot::minimumDragDistance) {
                select();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceProfileListRow::mousePressEvent(QMouseEvent* event) {
    if (!profileRowPlainClick(*event) || filteredSlot_) {
        event->ignore();
        return;
    }
    pressed_ = true;
}

void WorkspaceProfileListRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release of a press the slot took goes on to it: it ends the slot's gesture and makes the click.
    if (filteredSlot_) {
        event->ignore();
        return;
    }
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click) {
        select();
    }
}

void WorkspaceProfileListRow::paintEvent(QPaintEvent*) {
    if (!isSelected()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), rowCornerRadius, rowCornerRadius);
    painter.fillPath(shape, Utils::HoverViewModifier::accentColor());
}

} // namespace Workspace
