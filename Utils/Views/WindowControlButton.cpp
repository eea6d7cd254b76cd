/*
 * Shows a system window button in an ordinary widget. WindowControlButton creates the button and a
 * coordinator that holds the click action; the button's target and selector lead a click to that
 * coordinator, which runs the action. Before the button is configured, its cell may be moved to
 * subclasses generated at run time, one forcing the widget type and one turning hover answers off.
 * Generated classes are found again by name, so later buttons of the same kind share them.
 */
#include "Utils/Views/WindowControlButton.hpp"

#include "Platform/AppKit/NSTargetAction.hpp"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace Utils {

namespace {

// Registered during static initialisation, so the selector that makeTrafficLightButton sets as the
// action has a method to reach.
const bool trafficLightActionRegistered = [] {
    NSTargetAction::addMethod<TrafficLightCoordinator>(
        sel_registerName("triggerButtonAction:"),
        [](TrafficLightCoordinator& coordinator, const std::shared_ptr<NSObject>&) { coordinator.triggerButtonAction(); });
    return true;
}();

// Gives the cell the generated class `name` under its class: the registered one when it is a direct subclass
// (nothing when the name is taken otherwise), else a new pair that `addMethods` fills (disposed of when it fails).
void adoptGeneratedCellClass(const std::shared_ptr<NSButtonCellObject>& cell, Class cellClass, const std::string& name,
                             const std::function<bool(Class)>& addMethods) {
    if (Class existing = objc_getClass(name.c_str())) {
        // Only a direct subclass is reused, so the cell keeps its own class's behaviour beneath
        // the generated methods.
        if (class_getSuperclass(existing) == cellClass) {
            object_setClass(cell, existing);
        }
        return;
    }
    Class made = objc_allocateClassPair(cellClass, name.c_str(), 0);
    if (!made) {
        return;
    }
    if (!addMethods(made)) {
        objc_disposeClassPair(made);
        return;
    }
    // Registered only after the methods are in, so a lookup by name finds a complete class;
    // object_setClass then changes this one cell.
    objc_registerClassPair(made);
    object_setClass(cell, made);
}

} // namespace

NSWindowButton windowButtonKind(WindowControlType type) {
    // Zoom and the two full-screen types share the zoom button; forcedWidgetType tells them apart.
    switch (type) {
    case WindowControlType::close: return NSWindowButton::closeButton;
    case WindowControlType::miniaturize: return NSWindowButton::miniaturizeButton;
    default: return NSWindowButton::zoomButton;
    }
}

// Close and miniaturize have no value, which makes applyZoomGlyphOverride return early.
std::optional<std::int64_t> forcedWidgetType(WindowControlType type) {
    switch (type) {
    case WindowControlType::zoom: return 2;
    case WindowControlType::enterFullScreen: return 4;
    case WindowControlType::exitFullScreen: return 5;
    default: return std::nullopt;
    }
}

TrafficLightCoordinator::TrafficLightCoordinator(std::function<void()> buttonAction)
    : buttonAction_(std::move(buttonAction)) {
    (void)trafficLightActionRegistered;
}

void TrafficLightCoordinator::triggerButtonAction() {
    if (buttonAction_) {
        buttonAction_();
    }
}

void applyZoomGlyphOverride(NSButton& button, WindowControlType type) {
    auto widgetType = forcedWidgetType(type);
    auto cell = button.cell();
    if (!widgetType || !cell) {
        return;
    }
    Class cellClass = object_getClass(cell);
    // The name must match exactly; a cell already moved to a generated subclass is left alone.
    if (!cellClass || std::string(class_getName(cellClass)) != "_NSThemeZoomWidgetCell") {
        return;
    }
    Method original = class_getInstanceMethod(cellClass, sel_registerName("widgetType"));
    const char* types = method_getTypeEncoding(original);
    if (!original || !types) {
        return;
    }
    std::int64_t forced = *widgetType;
    std::string typeEncoding = types;
    // The forced value is part of the name, since each value needs its own method: zoom gives
    // VantrelZoomGlyph_2, exitFullScreen VantrelZoomGlyph_5.
    adoptGeneratedCellClass(cell, cellClass, "VantrelZoomGlyph_" + std::to_string(forced), [forced, typeEncoding](Class made) {
        return class_addMethod(made, sel_registerName("widgetType"),
                               [forced](std::any, const std::vector<std::any>&) -> std::any { return forced; },
                               typeEncoding.c_str());
    });
}

void applyHoverSuppression(NSButton& button) {
    auto cell = button.cell();
    if (!cell) {
        return;
    }
    Class cellClass = object_getClass(cell);
    if (!cellClass) {
        return;
    }
    std::string className = class_getName(cellClass);
    // Dots are replaced for the generated name: a class A.B gives VantrelNoHover_A_B.
    std::replace(className.begin(), className.end(), '.', '_');
    adoptGeneratedCellClass(cell, cellClass, "VantrelNoHover_" + className, [cellClass](Class made) {
        // One block answers NO for all three; each keeps the type encoding of the cell class's own method.
        IMP answersNo = [](std::any, const std::vector<std::any>&) -> std::any { return false; };
        for (const char* selectorName : {"_hasRolloverAppearance", "wantsHoverTracking", "wantsMenu"}) {
            SEL selector = sel_registerName(selectorName);
            const char* types = method_getTypeEncoding(class_getInstanceMethod(cellClass, selector));
            // All or nothing: one missing method fails the whole class, and the cell keeps the
            // class it had.
            if (!types || !class_addMethod(made, selector, answersNo, types)) {
                return false;
            }
        }
        return true;
    });
}

NSButton* makeTrafficLightButton(WindowControlType type, bool isEnabled, bool isHighlighted,
                                 const std::shared_ptr<TrafficLightCoordinator>& coordinator) {
    NSButton* button = NSButton::standardWindowButton(
        windowButtonKind(type),
        NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable);
    if (!button) {
        return new NSButton();
    }
    // The glyph step must come first, as it looks for the system's class name. For zoom, the hover
    // step then subclasses the result, giving VantrelNoHover_VantrelZoomGlyph_2.
    applyZoomGlyphOverride(*button, type);
    applyHoverSuppression(*button);
    button->nameAfterWindowButtonKind();
    button->setBordered(false);
    button->setTransparent(true);
    button->setEnabled(isEnabled);
    button->setHighlighted(isHighlighted);
    button->setTarget(coordinator);
    button->setAction(sel_registerName("triggerButtonAction:"));
    return button;
}

WindowControlButton::WindowControlButton(double size, bool isHighlighted, bool isEnabled, WindowControlType type,
                                         std::function<void()> action, QWidget* parent)
    : QWidget(parent), size_(size), isHighlighted_(isHighlighted), isEnabled_(isEnabled), type_(type) {
    // Rounded up here but to the nearest integer in placeButton: a size of 12.4 makes a widget 13
    // wide around a button 12 wide, at offset (13 - 12) / 2 = 0.
    int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    makeButton(std::move(action));
}

void WindowControlButton::makeButton(std::function<void()> action) {
    delete button_;
    coordinator_ = std::make_shared<TrafficLightCoordinator>(std::move(action));
    button_ = makeTrafficLightButton(type_, isEnabled_, isHighlighted_, coordinator_);
    // Gives this widget ownership; setParent also hides the button, so show() follows.
    button_->setParent(this);
    button_->show();
    // Out of hit testing while disabled, not only disabled.
    setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled_);
    placeButton();
}

void WindowControlButton::update(bool isHighlighted, bool isEnabled, WindowControlType type,
                                 std::function<void()> action) {
    isHighlighted_ = isHighlighted;
    isEnabled_ = isEnabled;
    setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled_);
    // The flags are stored before this point because makeButton reads them for the new button.
    if (type != type_) {
        type_ = type;
        makeButton(std::move(action));
        return;
    }
    button_->setEnabled(isEnabled);
    button_->setHighlighted(isHighlighted);
}

void WindowControlButton::placeButton() {
    // The QPointer is null before makeButton has run and after the button is destroyed.
    if (!button_) {
        return;
    }
    int side = static_cast<int>(std::round(size_));
    button_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}

void WindowControlButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButton();
}

} // namespace Utils
