#include "Platform/AppKit/Views/NSPopUpButton.hpp"

#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>

NSPopUpButton::NSPopUpButton(QWidget* parent) : QComboBox(parent) {}

NSPopUpButton::~NSPopUpButton() {
    if (menu_) {
        menu_->cancelTracking();
    }
}

std::shared_ptr<NSMenu> NSPopUpButton::makeMenu() const {
    auto menu = NSMenu::initWithTitle("");
    const auto* items = qobject_cast<const QStandardItemModel*>(model());
    for (int index = 0; index < count(); ++index) {
        // `insertSeparator` marks its item so.
        if (itemData(index, Qt::AccessibleDescriptionRole).toString() == QStringLiteral("separator")) {
            menu->addItem(NSMenuItem::separatorItem());
            continue;
        }
        auto item = NSMenuItem::initWithTitle(itemText(index).toStdString(), nullptr, "");
        item->setTag(index);
        item->setState(index == currentIndex() ? 1 : 0);
        if (items && items->item(index) && !items->item(index)->isEnabled()) {
            item->setEnabled(false);
        }
        menu->addItem(item);
    }
    return menu;
}

void NSPopUpButton::showPopup() {
    if (menu_ || count() == 0 || !isEnabled()) {
        return;
    }
    menu_ = makeMenu();
    // The menu at least as wide as the button, the current item's title over the button's.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const CGRect button = NSWidgetConvertRectToScreen(*this, QRectF(rect()));
    menu_->setMinimumWidth(button.size.width + NSMenu::itemTitleInset - field.left());
    const CGPoint location =
        CGPointMake(button.origin.x + field.left() - NSMenu::itemTitleInset,
                    CGRectGetMaxY(button) - (height() - NSMenu::itemHeight) / 2);
    auto current = menu_->itemAtIndex(currentIndex());
    QPointer<NSPopUpButton> self(this);
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [self, menu = menu_, current, location]() -> Concurrency::Task<void> {
                           auto chosen = co_await menu->popUpMenuPositioningItem(current, location);
                           if (!self || self->menu_ != menu) {
                               co_return;
                           }
                           self->menu_.reset();
                           if (!chosen) {
                               co_return;
                           }
                           // The items may have changed while the menu was open.
                           const int index = static_cast<int>(chosen->tag());
                           if (index >= self->count() || self->itemText(index).toStdString() != chosen->title()) {
                               co_return;
                           }
                           self->setCurrentIndex(index);
                           Q_EMIT self->activated(index);
                           Q_EMIT self->textActivated(self->itemText(index));
                       });
}

void NSPopUpButton::hidePopup() {
    if (menu_) {
        menu_->cancelTracking();
    }
}

void NSPopUpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const bool dark = colours.color(QPalette::Window).lightness() < 128;
    const bool enabled = isEnabled();
    // The plate: the control colour with a hairline rim, a shade darker at the bottom as the Mac's bezel.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 1, -0.5, -1.5);
    const double radius = 5;
    QPainterPath shape;
    shape.addRoundedRect(plate, radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor(0, 0, 0, 60) : QColor(0, 0, 0, 30));
    painter.drawPath(shape.translated(0, 0.5));
    painter.setBrush(colours.color(QPalette::Button));
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 38), 0.5));
    painter.drawPath(shape);

    // The chevron block at the trailing end: accent while enabled, grey while not.
    const double inset = 2.5;
    const double side = plate.height() - 2 * inset;
    const QRectF block(plate.right() - inset - side + 1, plate.top() + inset, side - 1, side);
    painter.setPen(Qt::NoPen);
    const QColor accent = colours.color(QPalette::Active, QPalette::Highlight);
    painter.setBrush(enabled ? accent : (dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30)));
    painter.drawRoundedRect(block, radius - inset, radius - inset);
    QPen chevronPen(enabled ? QColor(Qt::white) : colours.color(QPalette::Disabled, QPalette::ButtonText), 1.4);
    chevronPen.setCapStyle(Qt::RoundCap);
    chevronPen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(chevronPen);
    painter.setBrush(Qt::NoBrush);
    const QPointF centre = block.center();
    const double half = std::min(3.0, block.width() / 4);
    painter.drawPolyline(QPolygonF{{centre.x() - half, centre.y() - 1.5}, {centre.x(), centre.y() - 1.5 - half},
                                   {centre.x() + half, centre.y() - 1.5}});
    painter.drawPolyline(QPolygonF{{centre.x() - half, centre.y() + 1.5}, {centre.x(), centre.y() + 1.5 + half},
                                   {centre.x() + half, centre.y() + 1.5}});

    // The current item's title where the combo box puts it.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setPen(colours.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    const QRectF text(field.left(), 0, block.left() - 4 - field.left(), height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(currentText(), Qt::ElideRight, static_cast<int>(text.width())));
}
