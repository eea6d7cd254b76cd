#include "Platform/AppKit/Views/NSVisualEffectView.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <QPainter>
#include <QPen>
#include <QResizeEvent>

#include <algorithm>

namespace {

bool isDarkAppearance(const NSView& view) {
    auto appearance = NSWidgetEffectiveAppearance(view);
    return appearance && appearance->name().find("Dark") != std::string::npos;
}

const bool glassEffectClassRegistered = [] {
    ObjCRuntime::ClassDescription description;
    description.name = "NSGlassEffectView";
    description.isAvailable = [] { return NSGlassEffectView::isAvailable(); };
    ObjCRuntime::registerClass(description);
    return true;
}();

} // namespace

// MARK: - Visual effect

NSVisualEffectView::NSVisualEffectView(QWidget* parent) : NSView(parent) {}

void NSVisualEffectView::setMaterial(NSVisualEffectMaterial material) {
    material_ = material;
    update();
}

void NSVisualEffectView::setBlendingMode(NSVisualEffectBlendingMode mode) {
    blendingMode_ = mode;
    update();
}

void NSVisualEffectView::setState(NSVisualEffectState state) {
    state_ = state;
    update();
}

void NSVisualEffectView::setEmphasized(bool emphasized) {
    emphasized_ = emphasized;
    update();
}

bool NSVisualEffectView::isActiveNow() const {
    switch (state_) {
    case NSVisualEffectState::active:
        return true;
    case NSVisualEffectState::inactive:
        return false;
    case NSVisualEffectState::followsWindowActiveState:
        break;
    }
    auto window = nsWindow();
    return window && window->hasActiveAppearance();
}

QColor NSVisualEffectView::fillColor(NSVisualEffectMaterial material, bool dark, bool active) {
    // Light materials are near-white veils, dark ones near-black; inactive ones are a little more opaque and grey.
    int base = dark ? 40 : 236;
    int alpha = 200;
    switch (material) {
    case NSVisualEffectMaterial::hudWindow:
    case NSVisualEffectMaterial::fullScreenUI:
        base = dark ? 28 : 60;
        alpha = 215;
        break;
    case NSVisualEffectMaterial::popover:
    case NSVisualEffectMaterial::menu:
        base = dark ? 48 : 246;
        alpha = 225;
        break;
    case NSVisualEffectMaterial::sidebar:
        base = dark ? 36 : 228;
        alpha = 190;
        break;
    case NSVisualEffectMaterial::toolTip:
        base = dark ? 52 : 250;
        alpha = 240;
        break;
    default:
        break;
    }
    if (!active) {
        alpha = std::min(255, alpha + 30);
        base = dark ? base + 10 : base - 6;
    }
    return QColor(base, base, base, alpha);
}

void NSVisualEffectView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto fill = fillColor(material_, isDarkAppearance(*this), isActiveNow());
    if (wantsLayer()) {
        painter.fillPath(CALayerShape(*const_cast<NSVisualEffectView*>(this)->layer(), QRectF(rect())), fill);
    } else {
        painter.fillRect(rect(), fill);
    }
    painter.end();
    NSView::paintEvent(event);
}

// MARK: - Glass

NSGlassEffectView::NSGlassEffectView(QWidget* parent) : NSView(parent) { (void)glassEffectClassRegistered; }

bool NSGlassEffectView::isAvailable() {
    return Foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast(Foundation::OperatingSystemVersion{26, 0, 0});
}

const std::vector<std::string>& NSGlassEffectView::privateKeys() {
    static const std::vector<std::string> keys{"_variant",         "_scrimState",         "_subduedState",
                                               "_interactionState", "_contentLensing",      "_adaptiveAppearance",
                                               "_useReducedShadowRadius"};
    return keys;
}

void NSGlassEffectView::setContentView(QWidget* view) {
    if (contentView_ == view) {
        return;
    }
    delete contentView_;
    contentView_ = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
}

void NSGlassEffectView::setCornerRadius(double radius) {
    settingsLog_.push_back("cornerRadius=" + QString::number(radius).toStdString());
    cornerRadius_ = radius;
    update();
}

void NSGlassEffectView::setTintColor(std::optional<NSColor> colour) {
    tintColor_ = std::move(colour);
    update();
}

void NSGlassEffectView::setStyle(NSGlassEffectViewStyle style) {
    settingsLog_.push_back("style=" + std::to_string(static_cast<std::int64_t>(style)));
    style_ = style;
    update();
}

bool NSGlassEffectView::setValueForKey(std::int64_t value, const std::string& key) {
    const auto& known = privateKeys();
    if (std::find(known.begin(), known.end(), key) == known.end() || !hasKey(key)) {
        return false;
    }
    settingsLog_.push_back(key + "=" + std::to_string(value));
    privateValues_[key] = value;
    update();
    return true;
}

std::optional<std::int64_t> NSGlassEffectView::valueForKey(const std::string& key) const {
    auto found = privateValues_.find(key);
    return found == privateValues_.end() ? std::nullopt : std::optional(found->second);
}

QColor NSGlassEffectView::fillColor() const {
    bool dark = isDarkAppearance(*this);
    QColor fill = style_ == NSGlassEffectViewStyle::clear ? QColor(255, 255, 255, dark ? 20 : 40)
                                                          : QColor(dark ? 60 : 255, dark ? 60 : 255, dark ? 64 : 255, 150);
    if (tintColor_) {
        QColor tint = QColorFromNSColor(*tintColor_);
        double weight = tint.alphaF() * 0.5;
        fill = QColor::fromRgbF(static_cast<float>(fill.redF() * (1 - weight) + tint.redF() * weight),
                                static_cast<float>(fill.greenF() * (1 - weight) + tint.greenF() * weight),
                                static_cast<float>(fill.blueF() * (1 - weight) + tint.blueF() * weight), fill.alphaF());
    }
    // A raised scrim darkens the glass behind the content.
    if (auto scrim = valueForKey("_scrimState"); scrim && *scrim > 0) {
        fill = fill.darker(115);
    }
    return fill;
}

void NSGlassEffectView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    double radius = std::min({cornerRadius_, bounds.width() / 2, bounds.height() / 2});
    painter.setPen(QPen(QColor(255, 255, 255, 110), 1));
    painter.setBrush(fillColor());
    // The system's glass turns its corners continuously.
    painter.drawPath(CARoundedRectPath(bounds, radius, true));
    painter.end();
    NSView::paintEvent(event);
}

void NSGlassEffectView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    if (contentView_) {
        contentView_->setGeometry(rect());
    }
}
