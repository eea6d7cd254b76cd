#include "Platform/AppKit/Views/WidgetWindowContent.hpp"

#include "Platform/Accessibility/Types/AXValue.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSPasteboard.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/NSTextField.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPainter>

#include <cctype>
#include <set>

namespace {

const char* const windowNumberProperty = "deskloomWindowNumber";

std::map<std::uint64_t, WidgetWindowContent::DisplayObserver>& widgetDisplayObservers() {
    static std::map<std::uint64_t, WidgetWindowContent::DisplayObserver> observers;
    return observers;
}

std::map<const NSWindow*, WidgetWindowContent*>& widgetContentsByWindow() {
    static std::map<const NSWindow*, WidgetWindowContent*> contents;
    return contents;
}

// The keys that give no text, by their virtual key code.
int qtKeyForSpecialKeyCode(std::uint16_t keyCode) {
    switch (keyCode) {
    case 36:
        return Qt::Key_Return;
    case 76:
        return Qt::Key_Enter;
    case 48:
        return Qt::Key_Tab;
    case 49:
        return Qt::Key_Space;
    case 51:
        return Qt::Key_Backspace;
    case 53:
        return Qt::Key_Escape;
    case 117:
        return Qt::Key_Delete;
    case 115:
        return Qt::Key_Home;
    case 119:
        return Qt::Key_End;
    case 116:
        return Qt::Key_PageUp;
    case 121:
        return Qt::Key_PageDown;
    case 123:
        return Qt::Key_Left;
    case 124:
        return Qt::Key_Right;
    case 125:
        return Qt::Key_Down;
    case 126:
        return Qt::Key_Up;
    default:
        return 0;
    }
}

Qt::KeyboardModifiers qtModifiers(NSEventModifierFlags flags) {
    Qt::KeyboardModifiers modifiers;
    if (flags & NSEventModifierFlagShift) {
        modifiers |= Qt::ShiftModifier;
    }
    // Command is the platform's shortcut modifier: Qt's control key.
    if (flags & NSEventModifierFlagCommand) {
        modifiers |= Qt::ControlModifier;
    }
    if (flags & NSEventModifierFlagControl) {
        modifiers |= Qt::MetaModifier;
    }
    if (flags & NSEventModifierFlagOption) {
        modifiers |= Qt::AltModifier;
    }
    return modifiers;
}

Qt::MouseButton qtButton(const NSEvent& event) {
    switch (event.type()) {
    case NSEventTypeLeftMouseDown:
    case NSEventTypeLeftMouseUp:
    case NSEventTypeLeftMouseDragged:
        return Qt::LeftButton;
    case NSEventTypeRightMouseDown:
    case NSEventTypeRightMouseUp:
    case NSEventTypeRightMouseDragged:
        return Qt::RightButton;
    default:
        return Qt::MiddleButton;
    }
}

// Command with a letter of the standard editing commands: the action it stands for.
std::string editingActionForKey(const std::string& key, NSEventModifierFlags flags) {
    auto relevant = flags & (NSEventModifierFlagCommand | NSEventModifierFlagShift | NSEventModifierFlagOption |
                             NSEventModifierFlagControl);
    if (relevant == NSEventModifierFlagCommand) {
        if (key == "z") {
            return "undo:";
        }
        if (key == "x") {
            return "cut:";
        }
        if (key == "c") {
            return "copy:";
        }
        if (key == "v") {
            return "paste:";
        }
        if (key == "a") {
            return "selectAll:";
        }
    }
    if (relevant == (NSEventModifierFlagCommand | NSEventModifierFlagShift) && key == "z") {
        return "redo:";
    }
    return {};
}

// The views under a widget. NSView has no meta-object of its own, so Qt's typed search would take every widget.
std::vector<NSView*> nsViewsUnder(const QWidget& widget) {
    std::vector<NSView*> views;
    for (auto* child : widget.findChildren<QWidget*>()) {
        if (auto* view = dynamic_cast<NSView*>(child)) {
            views.push_back(view);
        }
    }
    return views;
}

// The Accessibility role a widget shows as.
std::string_view accessibilityRoleFor(QAccessibleInterface* accessible) {
    switch (accessible->role()) {
    case QAccessible::PushButton:
        return "AXButton";
    case QAccessible::CheckBox:
        return "AXCheckBox";
    case QAccessible::RadioButton:
        return "AXRadioButton";
    case QAccessible::StaticText:
        return "AXStaticText";
    case QAccessible::EditableText:
        return "AXTextField";
    case QAccessible::ComboBox:
        return "AXPopUpButton";
    case QAccessible::Slider:
        return "AXSlider";
    case QAccessible::ScrollBar:
        return "AXScrollBar";
    case QAccessible::List:
        return "AXList";
    case QAccessible::Graphic:
        return "AXImage";
    default:
        return "AXGroup";
    }
}

bool isPressable(std::string_view role) {
    return role == "AXButton" || role == "AXCheckBox" || role == "AXRadioButton" || role == "AXPopUpButton";
}

} // namespace

WidgetWindowContent::WidgetWindowContent(QWidget* widget) : widget_(widget) {
    // Every content takes a new effective appearance of the application (its own windows' appearances come
    // through their state changes).
    static const auto appearanceObserver = Foundation::NotificationCenter::defaultCenter().addObserver(
        NSApplicationEffectiveAppearanceDidChangeNotification, &NSApplication::shared(),
        [](const Foundation::Notification&) {
            std::vector<QPointer<WidgetWindowContent>> contents;
            for (const auto& entry : widgetContentsByWindow()) {
                contents.emplace_back(entry.second);
            }
            for (const auto& content : contents) {
                if (content && content->applyAppearance()) {
                    content->displayChanged();
                }
            }
        });
    (void)appearanceObserver;
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    proxy_ = scene_.addWidget(widget);
    // The scene stands for an active window, so focus and keys work inside it.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&scene_, &activate);
    widget->installEventFilter(this);
    for (auto* child : widget->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    connect(&scene_, &QGraphicsScene::changed, this, [this] { displayChanged(); });
}

WidgetWindowContent::~WidgetWindowContent() {
    *alive_ = false;
    if (window_) {
        widgetContentsByWindow().erase(window_);
    }
    // The published elements go with the content.
    withdrawAccessibility();
    // The scene deletes the widgets after this body: they must no longer reach this half-destroyed content.
    window_ = nullptr;
    disconnect(&scene_, nullptr, this, nullptr);
    if (widget_) {
        widget_->removeEventFilter(this);
        for (auto* child : widget_->findChildren<QWidget*>()) {
            child->removeEventFilter(this);
        }
    }
}

std::shared_ptr<NSWindow> WidgetWindowContent::windowOfWidget(const QWidget* widget) {
    if (!widget) {
        return nullptr;
    }
    const QWidget* root = widget->window();
    auto number = root->property(windowNumberProperty);
    return number.isValid() ? NSWindow::windowWithWindowNumber(number.toLongLong()) : nullptr;
}

WidgetWindowContent* WidgetWindowContent::contentOfWindow(const NSWindow& window) {
    auto found = widgetContentsByWindow().find(&window);
    return found == widgetContentsByWindow().end() ? nullptr : found->second;
}

void WidgetWindowContent::setSizesWindowToFit(bool fits) {
    sizesWindowToFit_ = fits;
    if (fits && window_) {
        auto size = fittingSize();
        window_->setContentSize(size);
    }
}

std::uint64_t WidgetWindowContent::addDisplayObserver(DisplayObserver observer) {
    static std::uint64_t next = 1;
    auto token = next++;
    widgetDisplayObservers().emplace(token, std::move(observer));
    return token;
}

void WidgetWindowContent::removeDisplayObserver(std::uint64_t token) { widgetDisplayObservers().erase(token); }

void WidgetWindowContent::displayChanged() {
    auto observers = widgetDisplayObservers();
    for (const auto& entry : observers) {
        entry.second(window_);
    }
    scheduleAccessibility();
}

// MARK: - NSWindowContent

void WidgetWindowContent::attach(NSWindow* window) {
    if (window_) {
        widgetContentsByWindow().erase(window_);
    }
    // Taken off a window (a panel's content let go before its window), its elements go with it: no later
    // publish or destruction would find them under that window again.
    if (window != window_) {
        withdrawAccessibility();
    }
    window_ = window;
    if (!widget_) {
        return;
    }
    if (window) {
        widgetContentsByWindow()[window] = this;
        widget_->setProperty(windowNumberProperty, QVariant::fromValue<qlonglong>(window->windowNumber()));
        applyAppearance();
        proxy_->show();
        widget_->show();
        scheduleAccessibility();
    } else {
        widget_->setProperty(windowNumberProperty, QVariant());
    }
    NSView::noteWindowChangedBelow(widget_);
}

CGSize WidgetWindowContent::fittingSize() {
    if (!widget_) {
        return CGSizeZero;
    }
    widget_->ensurePolished();
    if (auto* layout = widget_->layout()) {
        layout->activate();
    }
    if (auto* view = dynamic_cast<NSView*>(widget_.data())) {
        auto size = view->fittingSize();
        return CGSizeMake(size.width(), size.height());
    }
    auto hint = QLayout::closestAcceptableSize(widget_.data(), widget_->sizeHint().expandedTo(widget_->minimumSizeHint()));
    return CGSizeMake(std::max(hint.width(), 0), std::max(hint.height(), 0));
}

CGSize WidgetWindowContent::minimumContentSize() {
    if (!widget_) {
        return CGSizeZero;
    }
    // What the widget can shrink to: below it Qt keeps the widget larger than the window.
    auto smallest = QLayout::closestAcceptableSize(widget_.data(), QSize(0, 0));
    return CGSizeMake(std::max(smallest.width(), 0), std::max(smallest.height(), 0));
}

void WidgetWindowContent::setContentSize(CGSize size) {
    if (!widget_) {
        return;
    }
    QSizeF target(size.width, size.height);
    proxy_->resize(target);
    widget_->resize(target.toSize());
    scene_.setSceneRect(QRectF(QPointF(0, 0), target));
    for (auto* view : nsViewsUnder(*widget_)) {
        view->updateTrackingAreas();
    }
}

void WidgetWindowContent::windowStateDidChange() {
    applyAppearance();
    displayChanged();
}

QPalette WidgetWindowContent::systemPalette(const NSAppearance& appearance) {
    const bool dark =
        appearance.bestMatchFromAppearancesWithNames({NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) ==
        NSAppearanceNameDarkAqua;
    // The label colours are black or white at a strength; the backgrounds are AppKit's.
    const auto content = [dark](int alpha) { return dark ? QColor(255, 255, 255, alpha) : QColor(0, 0, 0, alpha); };
    QColor window = QColorFromNSColor(NSColor::windowBackgroundColor().resolvedForAppearance(appearance));
    QColor base = QColorFromNSColor(NSColor::textBackgroundColor().resolvedForAppearance(appearance));
    QColor button = dark ? QColor(90, 90, 90) : QColor(255, 255, 255);
    // Qt derives the bevel shades (light, mid, dark, shadow) from the button and window colours.
    QPalette palette(button, window);
    const QColor label = content(217);
    const QColor disabled = content(64);
    const QColor accent = dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, off ? disabled : label);
        palette.setColor(group, QPalette::Text, off ? disabled : (dark ? QColor(Qt::white) : QColor(Qt::black)));
        palette.setColor(group, QPalette::ButtonText, off ? disabled : label);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, dark ? QColor(40, 40, 40) : QColor(244, 245, 245));
        palette.setColor(group, QPalette::PlaceholderText, content(64));
        palette.setColor(group, QPalette::BrightText, dark ? QColor(Qt::black) : QColor(Qt::white));
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
        palette.setColor(group, QPalette::Link, dark ? QColor(65, 156, 255) : QColor(0, 104, 218));
        palette.setColor(group, QPalette::LinkVisited, dark ? QColor(65, 156, 255) : QColor(0, 104, 218));
        palette.setColor(group, QPalette::ToolTipBase, dark ? QColor(58, 58, 58) : QColor(240, 240, 240));
        palette.setColor(group, QPalette::ToolTipText, label);
    }
    return palette;
}

QEvent::Type WidgetWindowContent::appearanceChangeEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void WidgetWindowContent::noteAppearanceChangedBelow(QWidget& root) {
    QPointer<QWidget> held = &root;
    // Gathered first: a view that reads its scheme again may add or remove widgets.
    std::vector<QPointer<QWidget>> widgets{held};
    for (auto* child : root.findChildren<QWidget*>()) {
        widgets.emplace_back(child);
    }
    for (const auto& widget : widgets) {
        if (widget) {
            QEvent changed(appearanceChangeEventType());
            QApplication::sendEvent(widget, &changed);
            // What reads the appearance as it paints (materials, glass) draws again in the new one.
            if (widget) {
                widget->update();
            }
        }
    }
}

bool WidgetWindowContent::applyAppearance() {
    if (!widget_ || !window_) {
        return false;
    }
    auto appearance = window_->effectiveAppearance();
    // The window's colour as it is in its own appearance (a dynamic colour differs between light and dark).
    QColor colour;
    appearance->performAsCurrentDrawingAppearance([&] {
        auto fill = QColorFromNSColor(window_->backgroundColor());
        colour = window_->isOpaque() || fill.alpha() > 0 ? fill : QColor(Qt::transparent);
    });
    QPalette system = systemPalette(*appearance);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        system.setColor(group, QPalette::Window, colour);
    }
    // Roles the content set on its root itself stay; those this content set before take the new colours.
    QPalette palette = widget_->palette();
    bool changed = false;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colourGroup = static_cast<QPalette::ColorGroup>(group);
            const auto colourRole = static_cast<QPalette::ColorRole>(role);
            const bool set = palette.isBrushSet(colourGroup, colourRole);
            const auto& brush = palette.brush(colourGroup, colourRole);
            // The background is always the window's.
            if (colourRole != QPalette::Window && set &&
                !(appliedPalette_ && brush == appliedPalette_->brush(colourGroup, colourRole))) {
                continue;
            }
            if (!set || brush != system.brush(colourGroup, colourRole)) {
                palette.setBrush(colourGroup, colourRole, system.brush(colourGroup, colourRole));
                changed = true;
            }
        }
    }
    appliedPalette_ = system;
    if (changed) {
        widget_->setPalette(palette);
    }
    widget_->setAttribute(Qt::WA_TranslucentBackground, colour.alpha() < 255);
    if (appliedAppearance_ == appearance->name()) {
        return false;
    }
    appliedAppearance_ = appearance->name();
    noteAppearanceChangedBelow(*widget_);
    return true;
}

void WidgetWindowContent::render(QPainter& painter, const QRectF& target) {
    if (!widget_) {
        return;
    }
    if (auto* layout = widget_->layout()) {
        layout->activate();
    }
    // Dynamic colours the widgets resolve while they draw take the window's appearance.
    auto appearance = window_ ? window_->effectiveAppearance() : NSAppearance::currentDrawingAppearance();
    appearance->performAsCurrentDrawingAppearance(
        [&] { scene_.render(&painter, target, QRectF(QPointF(0, 0), target.size()), Qt::IgnoreAspectRatio); });
}

// MARK: - Input

bool WidgetWindowContent::handleEvent(const NSEvent& event, CGPoint location) {
    if (!widget_) {
        return false;
    }
    QPointF point(location.x, location.y);
    if (routeToDraggingSession(event, point)) {
        return true;
    }
    switch (event.type()) {
    case NSEventTypeKeyDown:
    case NSEventTypeKeyUp:
        return sendKey(event);
    case NSEventTypeMouseExited:
        pointerLeft(event);
        return true;
    case NSEventTypeMouseMoved:
    case NSEventTypeLeftMouseDragged:
    case NSEventTypeRightMouseDragged:
    case NSEventTypeOtherMouseDragged:
        trackPointer(event, point);
        sendPointer(event, point);
        return true;
    default:
        break;
    }
    trackPointer(event, point);
    sendPointer(event, point);
    // A press that reached a widget other than the content's own background counts as taken.
    QWidget* hit = widget_->childAt(point.toPoint());
    return hit != nullptr;
}

bool WidgetWindowContent::routeToDraggingSession(const NSEvent& event, QPointF point) {
    auto session = NSDraggingSession::current();
    if (!session || !window_ || session->windowNumber() != window_->windowNumber()) {
        return false;
    }
    switch (event.type()) {
    case NSEventTypeLeftMouseDragged:
        session->movedTo(event.locationOnScreen());
        return true;
    case NSEventTypeLeftMouseUp:
        session->dropAt(event.locationOnScreen());
        // The widgets saw the press: the release ends their mouse grab.
        sendPointer(event, point);
        return true;
    default:
        return false;
    }
}

void WidgetWindowContent::sendPointer(const NSEvent& event, QPointF point) {
    auto type = event.type();
    auto modifiers = qtModifiers(event.modifierFlags());
    QPointF screen(event.locationOnScreen().x, event.locationOnScreen().y);
    if (type == NSEventTypeScrollWheel) {
        QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
        wheel.setScenePos(point);
        wheel.setScreenPos(screen.toPoint());
        wheel.setButtons(buttons_);
        wheel.setModifiers(modifiers);
        bool vertical = event.scrollingDeltaY() != 0 || event.scrollingDeltaX() == 0;
        double delta = vertical ? event.scrollingDeltaY() : event.scrollingDeltaX();
        wheel.setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
        // One line of the wheel is a notch of 120.
        wheel.setDelta(static_cast<int>(delta * 120));
        wheel.setPixelDelta(QPoint(static_cast<int>(event.scrollingDeltaX() * 10),
                                   static_cast<int>(event.scrollingDeltaY() * 10)));
        wheel.setPhase(Qt::NoScrollPhase);
        wheel.setAccepted(false);
        QApplication::sendEvent(&scene_, &wheel);
        return;
    }
    QEvent::Type qtType;
    Qt::MouseButton button = Qt::NoButton;
    switch (type) {
    case NSEventTypeLeftMouseDown:
    case NSEventTypeRightMouseDown:
    case NSEventTypeOtherMouseDown:
        qtType = QEvent::GraphicsSceneMousePress;
        button = qtButton(event);
        buttons_ |= button;
        pressPoint_ = point;
        break;
    case NSEventTypeLeftMouseUp:
    case NSEventTypeRightMouseUp:
    case NSEventTypeOtherMouseUp:
        qtType = QEvent::GraphicsSceneMouseRelease;
        button = qtButton(event);
        buttons_ &= ~button;
        break;
    default:
        qtType = QEvent::GraphicsSceneMouseMove;
        break;
    }
    QGraphicsSceneMouseEvent mouse(qtType);
    mouse.setScenePos(point);
    mouse.setScreenPos(screen.toPoint());
    mouse.setLastScenePos(point);
    mouse.setLastScreenPos(screen.toPoint());
    mouse.setButtonDownScenePos(Qt::LeftButton, pressPoint_);
    mouse.setButtonDownScenePos(Qt::RightButton, pressPoint_);
    mouse.setButtonDownScenePos(Qt::MiddleButton, pressPoint_);
    mouse.setButtons(buttons_);
    mouse.setButton(button);
    mouse.setModifiers(modifiers);
    mouse.setAccepted(false);
    QApplication::sendEvent(&scene_, &mouse);
    if (qtType == QEvent::GraphicsSceneMousePress && widget_) {
        // Qt gives click focus only to widgets of its own windows: the widget clicked takes it here.
        QWidget* clicked = widget_->childAt(point.toPoint());
        while (clicked && !(clicked->focusPolicy() & Qt::ClickFocus)) {
            clicked = clicked == widget_ ? nullptr : clicked->parentWidget();
        }
        if (clicked && clicked->isEnabled()) {
            scene_.setFocusItem(proxy_, Qt::MouseFocusReason);
            clicked->setFocus(Qt::MouseFocusReason);
        }
    }
}

void WidgetWindowContent::trackPointer(const NSEvent& event, QPointF point) {
    pointerInside_ = true;
    bool key = window_ && window_->isKeyWindow();
    bool active = NSApplication::shared().isActive();
    std::vector<NSView*> views;
    if (auto* root = dynamic_cast<NSView*>(widget_.data())) {
        views.push_back(root);
    }
    for (auto* view : nsViewsUnder(*widget_)) {
        views.push_back(view);
    }
    std::shared_ptr<NSCursor> cursor;
    for (auto* view : views) {
        QPointF local = view->mapFrom(widget_.data(), point.toPoint()) + (point - point.toPoint());
        view->trackPointer(event, local, key, active);
        if (auto found = view->cursorAt(local)) {
            cursor = found;
        }
    }
    if (cursor) {
        cursor->set();
    }
}

void WidgetWindowContent::pointerLeft(const NSEvent& event) {
    if (!pointerInside_ || !widget_) {
        return;
    }
    pointerInside_ = false;
    if (auto* root = dynamic_cast<NSView*>(widget_.data())) {
        root->pointerLeftWindow(event);
    }
    for (auto* view : nsViewsUnder(*widget_)) {
        view->pointerLeftWindow(event);
    }
    // Hover ends for the widgets too.
    QGraphicsSceneMouseEvent away(QEvent::GraphicsSceneMouseMove);
    away.setScenePos(QPointF(-1e6, -1e6));
    away.setButtons(buttons_);
    QApplication::sendEvent(&scene_, &away);
}

bool WidgetWindowContent::sendKey(const NSEvent& event) {
    if (event.type() == NSEventTypeKeyDown &&
        (event.modifierFlags() & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) &&
        NSView::performKeyEquivalentBelow(widget_, event)) {
        return true;
    }
    if (event.type() == NSEventTypeKeyDown) {
        auto action = editingActionForKey(event.charactersIgnoringModifiers(), event.modifierFlags());
        if (!action.empty() && performResponderAction(action)) {
            return true;
        }
    }
    int key = qtKeyForSpecialKeyCode(event.keyCode());
    QString text;
    auto flags = event.modifierFlags();
    if (key == 0) {
        auto characters = event.charactersIgnoringModifiers();
        if (characters.size() == 1) {
            key = std::toupper(static_cast<unsigned char>(characters[0]));
        }
        if (!(flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl))) {
            text = QString::fromStdString(event.characters());
        }
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        text = QStringLiteral("\r");
    } else if (key == Qt::Key_Space) {
        text = QStringLiteral(" ");
    }
    if (key == 0) {
        return false;
    }
    if (!scene_.focusItem()) {
        scene_.setFocusItem(proxy_);
    }
    QKeyEvent qtEvent(event.type() == NSEventTypeKeyDown ? QEvent::KeyPress : QEvent::KeyRelease, key,
                      qtModifiers(flags), text);
    qtEvent.setAccepted(false);
    QApplication::sendEvent(&scene_, &qtEvent);
    return qtEvent.isAccepted();
}

bool WidgetWindowContent::performResponderAction(const std::string& selectorName) {
    if (!widget_) {
        return false;
    }
    QWidget* focus = widget_->focusWidget();
    if (!focus) {
        focus = widget_;
    }
    // The machine's pasteboard is the one the widgets copy to and paste from.
    auto* clipboard = QGuiApplication::clipboard();
    if (selectorName == "paste:") {
        auto text = NSPasteboard::generalPasteboard().stringForType(NSPasteboardTypeString);
        clipboard->setText(QString::fromStdString(text.value_or("")));
    }
    static const std::map<std::string, const char*> responderSlots{
        {"undo:", "undo"}, {"redo:", "redo"}, {"cut:", "cut"}, {"copy:", "copy"}, {"paste:", "paste"},
        {"selectAll:", "selectAll"}, {"delete:", "clear"}};
    for (QWidget* responder = focus; responder; responder = responder->parentWidget()) {
        if (auto* view = dynamic_cast<NSView*>(responder); view && view->performResponderAction(selectorName)) {
            return true;
        }
        auto slot = responderSlots.find(selectorName);
        if (slot != responderSlots.end() && selectorName != "delete:" &&
            QMetaObject::invokeMethod(responder, slot->second, Qt::DirectConnection)) {
            if (selectorName == "copy:" || selectorName == "cut:") {
                auto& pasteboard = NSPasteboard::generalPasteboard();
                pasteboard.clearContents();
                pasteboard.setString(clipboard->text().toStdString(), NSPasteboardTypeString);
            }
            return true;
        }
        if (responder == widget_) {
            break;
        }
    }
    return false;
}

bool WidgetWindowContent::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            child->installEventFilter(this);
        }
        scheduleAccessibility();
        break;
    case QEvent::ChildRemoved:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
    // The elements carry frames: a widget a layout moved or resized is published again.
    case QEvent::Move:
    case QEvent::Resize:
        scheduleAccessibility();
        break;
    case QEvent::LayoutRequest:
        if (watched == widget_ && sizesWindowToFit_ && window_) {
            auto size = fittingSize();
            auto current = window_->contentRectForFrameRect(window_->frame()).size;
            if (size.width != current.width || size.height != current.height) {
                window_->setContentSize(size);
            }
        }
        break;
    default:
        break;
    }
    return false;
}

// MARK: - Accessibility

void WidgetWindowContent::scheduleAccessibility() {
    if (accessibilityScheduled_ || !window_) {
        return;
    }
    accessibilityScheduled_ = true;
    Foundation::DispatchQueue::main().async([alive = alive_, this] {
        if (*alive) {
            accessibilityScheduled_ = false;
            publishAccessibility();
        }
    });
}

void WidgetWindowContent::withdrawAccessibility() {
    if (!window_ || elements_.empty()) {
        return;
    }
    std::set<Simulator::ElementID> roots;
    for (const auto& entry : elements_) {
        roots.insert(entry.second.element);
    }
    auto machine = Simulator::Machine::current();
    machine->removeAccessibilityElements(machine->hostPID(), {roots.begin(), roots.end()});
    elements_.clear();
    widgetsByElement_.clear();
}

void WidgetWindowContent::publishAccessibility() {
    if (!window_ || !widget_) {
        return;
    }
    auto machine = Simulator::Machine::current();
    auto number = static_cast<Simulator::WindowID>(window_->windowNumber());
    auto windowElement = machine->windowElement(number);
    if (!windowElement) {
        return;
    }
    auto pid = machine->hostPID();
    // Everything published before goes; widgets that stay keep their element numbers. The machine keeps the
    // nodes of those, and a widget that shows what it showed last time keeps its attributes: most changes
    // move a few.
    std::vector<Simulator::ElementID> earlier;
    earlier.reserve(elements_.size());
    for (const auto& entry : elements_) {
        earlier.push_back(entry.second.element);
    }
    std::map<QWidget*, PublishedWidget> published;
    std::vector<PublishedWidget*> order;
    std::vector<Simulator::Machine::PublishedElement> elements;
    order.reserve(elements_.size());
    elements.reserve(elements_.size());
    auto content = window_->contentRectForFrameRect(window_->frame());
    auto contentTopLeft = machine->windowServerRect(content).origin;

    const auto publish = [&](const auto& self, QWidget* widget, std::optional<std::size_t> parent) -> void {
        if (!widget->isVisible()) {
            return;
        }
        // Qt keeps a widget's interface for the widget's life: the one found last time serves while that widget
        // (not another one made at its address since) is still there.
        const auto known = elements_.find(widget);
        auto* accessible = known != elements_.end() && known->second.accessible && known->second.widget == widget
                               ? known->second.accessible
                               : QAccessible::queryAccessibleInterface(widget);
        std::optional<std::size_t> under = parent;
        if (accessible) {
            PublishedLook look;
            look.role = accessibilityRoleFor(accessible);
            look.title = accessible->text(QAccessible::Name);
            look.description = accessible->text(QAccessible::Description);
            look.enabled = widget->isEnabled();
            QPoint origin = widget->mapTo(widget_.data(), QPoint(0, 0));
            look.position = CGPointMake(contentTopLeft.x + origin.x(), contentTopLeft.y + origin.y());
            look.size = CGSizeMake(widget->width(), widget->height());
            if (look.role == "AXTextField" || look.role == "AXSlider") {
                look.value = accessible->text(QAccessible::Value);
            } else if (look.role == "AXCheckBox") {
                // A checkbox's value is its state, 1 when ticked, as the Mac's is.
                look.value = accessible->state().checked ? QStringLiteral("1") : QStringLiteral("0");
            } else if (look.role == "AXButton") {
                // A button has a value only where its view gives one.
                if (QString value = accessible->text(QAccessible::Value); !value.isEmpty()) {
                    look.value = std::move(value);
                }
            }
            auto before = known != elements_.end() ? elements_.extract(known) : decltype(elements_)::node_type();
            const bool publishedBefore = !before.empty();
            auto& shown =
                publishedBefore ? published.insert(std::move(before)).position->second : published[widget];
            if (shown.accessible != accessible || shown.widget != widget) {
                shown.accessible = accessible;
                shown.widget = widget;
            }
            Simulator::Machine::PublishedElement element;
            element.attributesChanged = !publishedBefore || shown.look != look;
            if (publishedBefore) {
                element.element = shown.element;
            }
            if (!publishedBefore || shown.look.role != look.role) {
                shown.attributes = {
                    {"AXRole", CFValue(std::string(look.role))},
                    {"AXTitle", CFValue(look.title.toStdString())},
                    {"AXDescription", CFValue(look.description.toStdString())},
                    {"AXEnabled", CFValue(look.enabled)},
                    {"AXPosition", CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &look.position))},
                    {"AXSize", CFValueWithAXValue(AXValueCreate(kAXValueCGSizeType, &look.size))},
                };
                if (look.value) {
                    shown.attributes["AXValue"] = CFValue(look.value->toStdString());
                }
                shown.look = std::move(look);
            } else if (element.attributesChanged) {
                // The same role: only what it shows anew is made again (mostly a frame that moved).
                auto& attributes = shown.attributes;
                if (look.title != shown.look.title) {
                    attributes["AXTitle"] = CFValue(look.title.toStdString());
                }
                if (look.description != shown.look.description) {
                    attributes["AXDescription"] = CFValue(look.description.toStdString());
                }
                if (look.enabled != shown.look.enabled) {
                    attributes["AXEnabled"] = CFValue(look.enabled);
                }
                if (look.position != shown.look.position) {
                    attributes["AXPosition"] =
                        CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &look.position));
                }
                if (look.size != shown.look.size) {
                    attributes["AXSize"] = CFValueWithAXValue(AXValueCreate(kAXValueCGSizeType, &look.size));
                }
                if (look.value != shown.look.value) {
                    if (look.value) {
                        attributes["AXValue"] = CFValue(look.value->toStdString());
                    } else {
                        attributes.erase("AXValue");
                    }
                }
                shown.look = std::move(look);
            }
            element.parent = parent;
            element.attributes = &shown.attributes;
            if (isPressable(shown.look.role)) {
                element.actions = {"AXPress"};
                element.perform = [alive = std::weak_ptr<bool>(alive_), this](Simulator::ElementID pressed,
                                                                              const std::string&) {
                    Foundation::DispatchQueue::main().async([alive, this, pressed] {
                        if (auto held = alive.lock(); held && *held) {
                            pressElement(pressed);
                        }
                    });
                };
            }
            under = elements.size();
            elements.push_back(std::move(element));
            order.push_back(&shown);
        }
        for (auto* child : widget->children()) {
            if (child->isWidgetType()) {
                self(self, static_cast<QWidget*>(child), under);
            }
        }
    };
    publish(publish, widget_.data(), std::nullopt);
    auto ids = machine->republishAccessibilityElements(pid, *windowElement, earlier, std::move(elements));
    for (std::size_t index = 0; index < order.size(); ++index) {
        order[index]->element = ids[index];
    }
    // Made again in the nodes of the last one: the elements are mostly the same.
    auto spare = std::move(widgetsByElement_);
    widgetsByElement_.clear();
    for (auto& [widget, shown] : published) {
        if (spare.empty()) {
            widgetsByElement_[shown.element] = widget;
            continue;
        }
        auto node = spare.extract(spare.begin());
        node.key() = shown.element;
        node.mapped() = widget;
        widgetsByElement_.insert(std::move(node));
    }
    elements_ = std::move(published);
}

void WidgetWindowContent::pressElement(Simulator::ElementID element) {
    auto found = widgetsByElement_.find(element);
    if (found == widgetsByElement_.end() || !found->second || !found->second->isEnabled()) {
        return;
    }
    QWidget* widget = found->second;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->click();
        return;
    }
    if (auto* accessible = QAccessible::queryAccessibleInterface(widget)) {
        if (auto* actions = accessible->actionInterface()) {
            actions->doAction(QAccessibleActionInterface::pressAction());
        }
    }
}

bool WidgetWindowContent::resignFirstResponder() {
    auto* focus = widget_ ? widget_->focusWidget() : nullptr;
    if (!focus) {
        return true;
    }
    auto* editor = dynamic_cast<NSTextView*>(focus);
    auto* field = editor ? dynamic_cast<NSTextField*>(editor->parentWidget()) : nullptr;
    // A field that must keep the keys (what was typed is not acceptable yet) refuses, and stays as it is.
    if (field && !field->textShouldEndEditing()) {
        return false;
    }
    focus->clearFocus();
    if (field) {
        // Editing ends when the field editor gives up the keys.
        field->endEditing();
    }
    return true;
}

bool WidgetWindowContent::firstResponderIsTextView() const {
    QWidget* focus = widget_ ? widget_->focusWidget() : nullptr;
    return focus &&
           (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus));
}
