#include "Platform/AppKit/Views/NSPopUpButton.hpp"

#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"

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
