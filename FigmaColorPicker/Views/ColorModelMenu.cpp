#include "FigmaColorPicker/Views/ColorModelMenu.hpp"

#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace FigmaColorPicker {

// The menu items' target: the anchor is a widget, the menu holds targets as objects.
class MenuAnchor::MenuTarget : public NSObject {
public:
    explicit MenuTarget(MenuAnchor* anchor) : anchor(anchor) {}
    QPointer<MenuAnchor> anchor;
};

namespace {

SEL selectModelAction() { return sel_registerName("selectModel:"); }

void registerMenuAnchorAction() {
    static const bool registered = [] {
        NSTargetAction::addMethod<MenuAnchor::MenuTarget>(
            selectModelAction(), [](MenuAnchor::MenuTarget& target, const std::shared_ptr<NSObject>& sender) {
                auto item = std::dynamic_pointer_cast<NSMenuItem>(sender);
                if (target.anchor && item) {
                    target.anchor->selectModel(*item);
                }
            });
        return true;
    }();
    (void)registered;
}

// What Accessibility reads of the anchor: a pop-up button with its label and value that can be pressed.
class MenuAnchorAccessible : public QAccessibleWidget {
public:
    explicit MenuAnchorAccessible(MenuAnchor* anchor) : QAccessibleWidget(anchor, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        auto* anchor = static_cast<MenuAnchor*>(widget());
        switch (kind) {
        case QAccessible::Name:
            return QString::fromUtf8(MenuAnchor::accessibilityLabel());
        case QAccessible::Value:
            return QString::fromStdString(anchor->accessibilityValue());
        default:
            return QAccessibleWidget::text(kind);
        }
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            static_cast<MenuAnchor*>(widget())->accessibilityPerformPress();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* menuAnchorAccessibleFactory(const QString&, QObject* object) {
    if (auto* anchor = dynamic_cast<MenuAnchor*>(object)) {
        return new MenuAnchorAccessible(anchor);
    }
    return nullptr;
}

} // namespace

MenuAnchor::MenuAnchor(QWidget* parent) : NSView(parent), target_(std::make_shared<MenuTarget>(this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(menuAnchorAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    registerMenuAnchorAction();
    setFocusPolicy(Qt::StrongFocus); // accepts first responder
    setAccessibleName(QString::fromUtf8(accessibilityLabel()));
}

MenuAnchor::~MenuAnchor() = default;

bool MenuAnchor::accessibilityPerformPress() {
    showMenu();
    return true;
}

std::shared_ptr<NSMenu> MenuAnchor::makeMenu() const {
    auto menu = NSMenu::initWithTitle("");
    // The picker's own 12-point system font, not the menu font.
    menu->setFont(NSFont::systemFontOfSize(12));
    std::int64_t tag = 0;
    for (auto model : allColorModels) {
        auto item = NSMenuItem::initWithTitle(title(model), selectModelAction(), "");
        item->setTarget(target_);
        item->setTag(tag++);
        item->setState(model == selection ? 1 : 0);
        menu->addItem(item);
    }
    return menu;
}

void MenuAnchor::showMenu() {
    auto menu = makeMenu();
    auto frame = convertRectToScreen(QRectF(0, 0, width(), height()));
    CGPoint topLeft = CGPointMake(frame.origin.x, frame.origin.y + frame.size.height);
    Concurrency::spawn(Concurrency::MainActor::shared(), [menu, topLeft]() -> Concurrency::Task<void> {
        co_await menu->popUpMenuAtScreenLocation(topLeft);
    });
}

void MenuAnchor::selectModel(const NSMenuItem& item) {
    if (!onSelect) {
        return;
    }
    auto tag = item.tag();
    if (tag >= 0 && tag < static_cast<std::int64_t>(allColorModels.size())) {
        onSelect(allColorModels[static_cast<std::size_t>(tag)]);
    }
}

void MenuAnchor::mousePressEvent(QMouseEvent* event) {
    event->accept();
    showMenu();
}

void MenuAnchor::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Space:
    case Qt::Key_Down:
    case Qt::Key_Up:
        event->accept();
        showMenu();
        return;
    default:
        NSView::keyPressEvent(event);
    }
}

ColorModelMenu::ColorModelMenu(SwiftUI::Binding<ColorModel> selection, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)), anchor_(new MenuAnchor(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(anchor_);
    refresh();
}

void ColorModelMenu::refresh() {
    auto model = selection_.get();
    anchor_->selection = model;
    anchor_->onSelect = [selection = selection_](ColorModel chosen) { selection.set(chosen); };
    anchor_->setAccessibilityValue(title(model));
}

} // namespace FigmaColorPicker
