/*
 * Draws the material as a tree of layers and keeps it in step with the effect, window state,
 * accessibility settings and size. A clipping container holds the filtered backdrop, the tint
 * above it and an opaque fill on top; the rim lies outside the container on the view's own layer.
 * Setters and notifications mostly lead to `updateMaterial`, which has the effect resolve a look
 * and applies it to these layers. Colours become fixed values at that point, so such work runs
 * under the view's appearance and is repeated when the appearance changes. `setUpLayers` must
 * finish before other methods run, as several use the layers unchecked.
 */
#include "MaterialView/Views/NSMaterialView.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/QuartzCore/CATransaction.hpp"

#include <QPaintEvent>
#include <QResizeEvent>

#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace MaterialView {

// Shared by all material views and off at the start.
bool NSMaterialView::isDebugLoggingEnabled = false;

namespace {

// A unique name puts a backdrop in a group of its own.
std::string freshGroupName() { return Foundation::UUID().uuidString(); }

std::string decimalText(double value) {
    // The standard double-to-text form: always a fraction part ("30.0").
    std::ostringstream text;
    text << value;
    auto written = text.str();
    // The search also accepts an exponent and, through the letter n, "inf" and "nan", so these get
    // no ".0". The stream keeps six significant digits: 30 gives "30.0" and 1234567 gives
    // "1.23457e+06".
    if (written.find_first_of(".eEn") == std::string::npos) {
        written += ".0";
    }
    return written;
}

double alphaOf(const NSColor& color) { return CAColorFromNSColor(color).alpha; }

void setBorderColorOf(CALayer& layer, const NSColor& color) { layer.setBorderColor(CAColorFromNSColor(color)); }

} // namespace

// MARK: - Blend group

NSMaterialView::BlendGroup::BlendGroup() : value_(freshGroupName()) {}

// Announces the name of the group that ends. Weak pointers to it have expired by now, so the views
// recognise it by this string.
NSMaterialView::BlendGroup::~BlendGroup() {
    Foundation::NotificationCenter::defaultCenter().post(didDeinitNotification, nullptr, {{"value", value_}});
}

const std::shared_ptr<NSMaterialView::BlendGroup>& NSMaterialView::BlendGroup::shared() {
    // The static holds a reference of its own, so this group lasts until the program ends.
    static const auto group = std::make_shared<BlendGroup>();
    return group;
}

// MARK: - Rim

NSMaterialView::RimLayer::RimLayer() : inner_(CALayer::layer()) {
    // Changes to these keys of the inner line take effect without implicit animation.
    inner_->setNullActionKeys({"position", "onOrderIn", "onOrderOut", "sublayer", "contents", "bounds"});
    setName("rim");
    setBorderWidth(0.5);
    setCornerCurve(kCACornerCurveContinuous);
    inner_->setCornerCurve(kCACornerCurveContinuous);
    inner_->setBorderWidth(1.0);
    addSublayer(inner_);
    // Comes after the border widths, because the outer radius is computed from one of them.
    applyCornerRadii();
}

// The outer line surrounds the inner one, so its radius is larger by its own width, which keeps
// the curves concentric: a radius of 10 with a width of 0.5 gives 10 inside and 10.5 outside. It
// has to be called again after the outer width or the followed radius changes.
void NSMaterialView::RimLayer::applyCornerRadii() {
    inner_->setCornerRadius(followedCornerRadius);
    setCornerRadius(borderWidth() + followedCornerRadius);
}

void NSMaterialView::RimLayer::layoutSublayers() {
    // The inner line begins where the outer line's border ends.
    inner_->setFrame(CGRectInset(bounds(), borderWidth(), borderWidth()));
}

// MARK: - Set-up

NSMaterialView::NSMaterialView(QWidget* parent) : NSVisualEffectView(parent) { setUpLayers(); }

// The handlers capture `this`, so they are removed before the object goes. Work already queued
// cannot be withdrawn that way and tests the shared flag, which is cleared first.
NSMaterialView::~NSMaterialView() {
    *alive_ = false;
    if (accessibilityObserver_) {
        Foundation::NotificationCenter::workspaceCenter().removeObserver(*accessibilityObserver_);
    }
    for (const auto& token : defaultObservers_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(token);
    }
    for (const auto& token : mainStateObservers_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // This handler refers to the window and not to the view, yet it would go on running for as
    // long as the window lives.
    if (configurator_.observer) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*configurator_.observer);
    }
}

// Builds the layers first, then the defaults and the first effect, which write to them, and
// registers observers last, so that no notification meets a half-built view.
void NSMaterialView::setUpLayers() {
    auto& own = *layer();
    // The rim extends past the view's bounds by its border width and would be cut off if this
    // layer clipped.
    own.setMasksToBounds(false);
    own.setName("view");
    // The superclass's own settings, bypassing this class's overrides.
    NSVisualEffectView::setState(NSVisualEffectState::active);
    NSVisualEffectView::setBlendingMode(NSVisualEffectBlendingMode::withinWindow);
    NSVisualEffectView::setMaterial(static_cast<NSVisualEffectMaterial>(0));

    backdrop_ = std::make_shared<CABackdropLayer>();
    backdrop_->setName("backdrop");
    for (const auto& [key, value] : {std::pair{"allowsGroupBlending", 1.0}, {"allowsGroupOpacity", 1.0},
                                     {"allowsEdgeAntialiasing", 0.0}, {"disablesOccludedBackdropBlurs", 1.0},
                                     {"ignoresOffscreenGroups", 1.0}, {"allowsInPlaceFiltering", 0.0},
                                     {"bleedAmount", 0.0}, {"scale", scale_}}) {
        backdrop_->setValueForKey(key, value);
    }
    std::vector<std::shared_ptr<CAFilter>> filters;
    // The same strings are used later to find each filter by name when its value is changed.
    for (const char* type : {"colorSaturate", "gaussianBlur", "colorBrightness"}) {
        // Set-up relies on the filters: the system always has these three.
        auto filter = std::make_shared<CAFilter>(type);
        if (std::string(type) == "gaussianBlur") {
            filter->setValueForKey("inputNormalizeEdges", 1.0);
        }
        filters.push_back(filter);
    }
    backdrop_->setFilters(std::move(filters));

    tint_ = CALayer::layer();
    tint_->setName("tint");
    container_ = CALayer::layer();
    container_->setName("container");
    // Clips backdrop, tint and fill together to the container's rounded shape.
    container_->setMasksToBounds(true);
    container_->setValueForKey("allowsGroupBlending", 1.0);
    container_->setValueForKey("allowsEdgeAntialiasing", 0.0);
    // The tint follows the backdrop, so that its compositing filter has the backdrop beneath it to
    // blend with.
    container_->addSublayer(backdrop_);
    container_->addSublayer(tint_);
    container_->setCornerCurve(kCACornerCurveContinuous);
    // Index 0: behind anything else on the view's layer.
    auto others = own.sublayers();
    // Layers are taken off and added again after the container, which keeps their order among
    // themselves. The list is a copy, so removing layers does not disturb the loop.
    for (const auto& other : others) {
        other->removeFromSuperlayer();
    }
    own.addSublayer(container_);
    for (const auto& other : others) {
        own.addSublayer(other);
    }
    colorFillLayer_ = CALayer::layer();
    colorFillLayer_->setName("colorFill");
    colorFillLayer_->setHidden(true);
    colorFillLayer_->setCornerCurve(kCACornerCurveContinuous);
    // Above backdrop and tint, and hidden until an opaque look is needed.
    container_->addSublayer(colorFillLayer_);
    rim_ = std::make_shared<RimLayer>();
    own.addSublayer(rim_);

    blendingGroup_.reset();
    withViewAppearance([this] { updateGroupName(); });
    // Starting values for looks that name no factors of their own. The standard effect below sets
    // none, so a new view shows blur 30 and saturation 2.5.
    withViewAppearance([this] { setBackdropKeyPath("gaussianBlur", "inputRadius", 30.0); });
    withViewAppearance([this] { setBackdropKeyPath("colorSaturate", "inputAmount", 2.5); });
    setEffect(Effect::standard());

    accessibilityObserver_ = Foundation::NotificationCenter::workspaceCenter().addObserver(
        NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification, nullptr,
        [this](const Foundation::Notification& notification) { reduceTransparencyChanged(notification.name); });
    auto& center = Foundation::NotificationCenter::defaultCenter();
    defaultObservers_.push_back(center.addObserver(NSSystemColorsDidChangeNotification, nullptr,
                                                   [this](const Foundation::Notification&) { colorVariantsChanged(); }));
    defaultObservers_.push_back(center.addObserver(
        BlendGroup::didDeinitNotification, nullptr,
        [this](const Foundation::Notification& notification) { blendGroupsChanged(notification); }));
}

// MARK: - Helpers

void NSMaterialView::withViewAppearance(const std::function<void()>& body) const {
    auto window = window_.lock();
    auto appearance = window ? window->effectiveAppearance() : NSApplication::shared().effectiveAppearance();
    if (!appearance) {
        body();
        return;
    }
    appearance->performAsCurrentDrawingAppearance(body);
}

// Lets one flag decide whether changes of state animate. The setting lasts until the commit and
// leaves an enclosing transaction's own setting alone.
void NSMaterialView::inStateTransaction(const std::function<void()>& body) {
    CATransaction::begin();
    CATransaction::setDisableActions(!animatesImplicitStateChanges_);
    body();
    CATransaction::commit();
}

// Zero stands for a missing backdrop, a missing filter and a value that is not a double, so a
// caller cannot tell these from a real 0.
double NSMaterialView::backdropKeyPath(const std::string& filter, const std::string& key) const {
    if (!backdrop_) {
        return 0;
    }
    auto found = backdrop_->filterNamed(filter);
    if (!found) {
        return 0;
    }
    auto value = found->valueForKey(key);
    const auto* number = std::get_if<double>(&value);
    return number ? *number : 0;
}

void NSMaterialView::setBackdropKeyPath(const std::string& filter, const std::string& key, double value) {
    if (!backdrop_) {
        return;
    }
    if (auto found = backdrop_->filterNamed(filter)) {
        // The backdrop is asked to redraw after the change to its filter. An unknown filter name
        // is ignored.
        found->setValueForKey(key, value);
        backdrop_->setNeedsDisplay();
    }
}

void NSMaterialView::debugLine(const std::string& line) const {
    if (!isDebugLoggingEnabled) {
        return;
    }
    const std::string prefix = "[MaterialView]";
    // The prefix is added only where the line lacks it, so "layout" and "[MaterialView] layout"
    // print alike.
    std::cout << (line.rfind(prefix, 0) == 0 ? line : prefix + " " + line) << std::endl;
}

// Without a window the mark alone decides; with one, being its actual content view is enough too.
bool NSMaterialView::hostsWindow(const NSWindow* window) const {
    if (window == nullptr) {
        return isContentView_;
    }
    return isContentView_ || NSWindowContentView(*window) == this;
}

// MARK: - Properties

void NSMaterialView::setEffect(Effect effect) {
    effect_ = std::move(effect);
    withViewAppearance([this] { applyActiveStyle(); });
    updateMaterial();
}

void NSMaterialView::setBlendingGroup(const std::shared_ptr<BlendGroup>& group) {
    // Held weakly, so the caller must keep the group alive; once it is gone, the next name update
    // gives a fresh name.
    blendingGroup_ = group;
    withViewAppearance([this] { updateGroupName(); });
}

// Writes to the filter and not to the effect, so the next update with a style that names a blur
// radius replaces it. Under `lightAdaptive`, a radius of 10 returns to 30 when the active look is
// next applied.
void NSMaterialView::setBlurRadius(double radius) {
    withViewAppearance([&] { setBackdropKeyPath("gaussianBlur", "inputRadius", radius); });
}

void NSMaterialView::setSaturation(double amount) {
    withViewAppearance([&] { setBackdropKeyPath("colorSaturate", "inputAmount", amount); });
}

void NSMaterialView::setBrightness(double amount) {
    withViewAppearance([&] { setBackdropKeyPath("colorBrightness", "inputAmount", amount); });
}

// Bleed is a value of the backdrop itself, not of one of its filters, hence the separate access.
double NSMaterialView::bleedAmount() const {
    if (!backdrop_) {
        return 0;
    }
    auto value = backdrop_->valueForKey("bleedAmount");
    const auto* number = std::get_if<double>(&value);
    return number ? *number : 0;
}

void NSMaterialView::setBleedAmount(double amount) {
    withViewAppearance([&] {
        if (backdrop_) {
            backdrop_->setValueForKey("bleedAmount", amount);
        }
    });
}

void NSMaterialView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    withViewAppearance([this] { applyCornerRadius(); });
}

void NSMaterialView::setCornerMask(CACornerMask mask) {
    cornerMask_ = mask;
    withViewAppearance([this] { applyCornerMask(); });
}

void NSMaterialView::setRimOpacity(double opacity) {
    rimOpacity_ = opacity;
    withViewAppearance([this] {
        if (rim_) {
            rim_->setOpacity(static_cast<float>(rimOpacity_));
        }
    });
}

// No colour is involved, so this needs no appearance around it.
void NSMaterialView::setScale(double scale) {
    scale_ = scale;
    if (backdrop_) {
        backdrop_->setValueForKey("scale", scale);
    }
}

// No value means that the system's setting is followed again.
void NSMaterialView::setReduceTransparencyOverride(std::optional<bool> value) {
    reduceTransparencyOverride_ = value;
    reduceTransparencyChanged(std::nullopt);
}

void NSMaterialView::setIncreaseContrastOverride(std::optional<bool> value) {
    increaseContrastOverride_ = value;
    reduceTransparencyChanged(std::nullopt);
}

void NSMaterialView::setUsesContinuousCorners(bool continuous) {
    usesContinuousCorners_ = continuous;
    withViewAppearance([this] {
        container_->setCornerCurve(usesContinuousCorners_ ? kCACornerCurveContinuous : kCACornerCurveCircular);
        // The corner style decides whether a separate mask layer is needed, so the mask is chosen
        // anew.
        updateMaskImage();
    });
}

// MARK: - Overrides

void NSMaterialView::setEmphasized(bool emphasized) {
    // The superclass stores the flag, and `updateMaterial` reads it back through `isEmphasized()`,
    // so this call has to come first.
    NSVisualEffectView::setEmphasized(emphasized);
    debugLine(std::string("isEmphasized changed to: ") + (emphasized ? "true" : "false"));
    withViewAppearance([this] { inStateTransaction([this] { updateMaterial(); }); });
}

void NSMaterialView::setState(NSVisualEffectState state) {
    // Kept in this class's own field; the superclass stays at the active state it was given during
    // set-up.
    state_ = state;
    debugLine("_state changed to: " + std::to_string(static_cast<std::int64_t>(state)));
    if (backdrop_) {
        reduceTransparencyChanged(std::nullopt);
    }
}

// Derived from the view's place and not from a value set earlier: behind the window for a content
// view, within it otherwise.
NSVisualEffectBlendingMode NSMaterialView::blendingMode() const {
    auto window = window_.lock();
    if (window && NSWindowContentView(*window) == this) {
        return NSVisualEffectBlendingMode::behindWindow;
    }
    return isContentView_ ? NSVisualEffectBlendingMode::behindWindow : NSVisualEffectBlendingMode::withinWindow;
}

void NSMaterialView::setMaskImage(std::shared_ptr<NSImage> image) {
    maskImage_ = std::move(image);
    withViewAppearance([this] { updateMaskImage(); });
}

std::string NSMaterialView::debugDescription() const {
    char address[32];
    std::snprintf(address, sizeof address, "0x%016" PRIxPTR, reinterpret_cast<std::uintptr_t>(this));
    return std::string("<NSMaterialView: ") + address + " blur=" + decimalText(blurRadius()) +
           " sat=" + decimalText(saturation()) + " corner=" + decimalText(cornerRadius_) + ">";
}

void NSMaterialView::resizeEvent(QResizeEvent* event) {
    NSVisualEffectView::resizeEvent(event);
    layout();
}

void NSMaterialView::paintEvent(QPaintEvent* event) {
    // Only the layer tree: the superclass's own fill is not this view's look.
    NSView::paintEvent(event);
}

void NSMaterialView::layout() {
    debugLine("[MaterialView] layout");
    withViewAppearance([this] {
        CATransaction::begin();
        // Layers jump to their new frames; with actions on, they would trail behind a resize.
        CATransaction::setDisableActions(true);
        layoutLayers();
        CATransaction::commit();
    });
}

void NSMaterialView::viewDidChangeBackingProperties() {
    auto window = window_.lock();
    // A view outside a window uses a scale of 1.
    auto factor = window ? window->backingScaleFactor() : 1.0;
    withViewAppearance([&] { applyContentsScale(factor); });
}

void NSMaterialView::viewDidChangeEffectiveAppearance() {
    debugLine("[MaterialView] viewDidChangeEffectiveAppearance");
    // The layers hold colours fixed under the old appearance, so the style's colour functions have
    // to be called again.
    updateMaterial();
}

// MARK: - Notification handlers

void NSMaterialView::reduceTransparencyChanged(const std::optional<std::string>& notificationName) {
    debugLine("reduceTransparencyChanged: " + notificationName.value_or("nil"));
    updateMaterial();
}

void NSMaterialView::colorVariantsChanged() {
    if (!backdrop_) {
        return;
    }
    // The view may be destroyed before the queued block runs. The block owns a share of the flag,
    // so it can test it without touching the view.
    Foundation::DispatchQueue::main().async([this, alive = alive_] {
        if (*alive) {
            updateMaterial();
        }
    });
}

void NSMaterialView::blendGroupsChanged(const Foundation::Notification& notification) {
    auto found = notification.userInfo.find("value");
    const std::string* value = found == notification.userInfo.end() ? nullptr : found->second.getIf<std::string>();
    // Compares by name, and ignores a missing value, one of another type and the end of a group
    // this view does not use.
    if (value == nullptr || !backdrop_ || backdrop_->groupName() != *value) {
        return;
    }
    // Each view left behind gets its own new name, so the former members no longer share a group.
    withViewAppearance([this] { inStateTransaction([this] { backdrop_->setGroupName(freshGroupName()); }); });
}

// MARK: - Steps

void NSMaterialView::updateGroupName() {
    if (!backdrop_) {
        return;
    }
    auto group = blendingGroup_.lock();
    backdrop_->setGroupName(group ? group->value() : freshGroupName());
}

// An unset factor is skipped, so the value from an earlier style or a direct setter stays in
// force.
void NSMaterialView::applyStyleFactors(const MaterialStyle& style) {
    if (style.saturationFactor) {
        setBackdropKeyPath("colorSaturate", "inputAmount", *style.saturationFactor);
    }
    if (style.brightnessFactor) {
        setBackdropKeyPath("colorBrightness", "inputAmount", *style.brightnessFactor);
    }
    if (style.blurRadius) {
        setBackdropKeyPath("gaussianBlur", "inputRadius", *style.blurRadius);
    }
    if (style.bleedAmount && backdrop_) {
        backdrop_->setValueForKey("bleedAmount", *style.bleedAmount);
    }
}

// Applies the rim and the active look without asking about state or accessibility. Callers follow
// it with `updateMaterial`, which settles what is shown.
void NSMaterialView::applyActiveStyle() {
    if (rim_) {
        rim_->innerColor = effect_.rimColor.inner;
        setBorderColorOf(*rim_->inner(), rim_->innerColor);
        rim_->outerColor = effect_.rimColor.outer;
        setBorderColorOf(*rim_, rim_->outerColor);
        rim_->setBorderWidth(effect_.rimWidth.outer);
        rim_->inner()->setBorderWidth(effect_.rimWidth.inner);
        // The outer width has just changed, and the outer radius depends on it.
        rim_->applyCornerRadii();
    }
    applyStyleFactors(effect_.active);
    if (backdrop_) {
        backdrop_->setBackgroundColor(CAColorFromNSColor(effect_.active.backgroundColor()));
    }
    if (tint_) {
        tint_->setBackgroundColor(CAColorFromNSColor(effect_.active.tintColor()));
        tint_->setCompositingFilter(effect_.active.tintFilter.value_or(""));
    }
}

void NSMaterialView::updateMaterial() {
    // An early call, before set-up has made the layers, does nothing.
    if (!backdrop_ || !tint_ || !container_) {
        return;
    }
    const auto& workspace = NSWorkspace::sharedWorkspace();
    // An override wins over the system's setting, also when it is false.
    bool reduce = reduceTransparencyOverride_.value_or(workspace.accessibilityDisplayShouldReduceTransparency());
    bool contrast = increaseContrastOverride_.value_or(workspace.accessibilityDisplayShouldIncreaseContrast());
    auto window = window_.lock();
    // A view without a window does not count as main, so one that follows its window is inactive
    // until it has been placed in a main window.
    bool main = window && window->isMainWindow();
    bool active = state_ == NSVisualEffectState::active ||
                  (state_ == NSVisualEffectState::followsWindowActiveState && main);
    auto resolved = effect_.resolve(active, isEmphasized(), reduce, contrast);
    withViewAppearance([&] {
        inStateTransaction([&] { applyResolvedStyle(resolved.style, resolved.isOpaque, active, contrast); });
    });
}

void NSMaterialView::applyResolvedStyle(const MaterialStyle& style, bool isOpaque, bool isActive,
                                        bool increaseContrast) {
    // An opaque look needs just the fill, so backdrop and tint are hidden and their filter values
    // left as they are. The other branch reverses this; both must set all the hidden flags, since
    // either can follow the other.
    if (isOpaque) {
        if (colorFillLayer_) {
            colorFillLayer_->setHidden(false);
            colorFillLayer_->setBackgroundColor(CAColorFromNSColor(style.backgroundColor()));
            colorFillLayer_->setCornerRadius(cornerRadius_);
        }
        backdrop_->setHidden(true);
        tint_->setHidden(true);
    } else {
        if (colorFillLayer_) {
            colorFillLayer_->setHidden(true);
        }
        backdrop_->setHidden(false);
        tint_->setHidden(false);
        backdrop_->setBackgroundColor(CAColorFromNSColor(style.backgroundColor()));
        tint_->setBackgroundColor(CAColorFromNSColor(style.tintColor()));
        tint_->setCompositingFilter(style.tintFilter.value_or(""));
        applyStyleFactors(style);
        // An inactive view without an inactive look shows its tint alone.
        bool showsBackdrop = isActive || effect_.inactive.has_value();
        // The standard effect has no inactive look, so when inactive its backdrop is switched off
        // and only its tint remains. `lightAdaptive` has one and keeps its backdrop.
        backdrop_->setValueForKey("enabled", showsBackdrop ? 1.0 : 0.0);
        backdrop_->setOpacity(showsBackdrop ? 1.0 : 0.0);
    }
    if (!backdrop_->superlayer()) {
        container_->addSublayer(backdrop_);
    }
    if (!rim_) {
        return;
    }
    const auto& rimColor = effect_.rimColor;
    const auto& rimWidth = effect_.rimWidth;
    if (!increaseContrast) {
        // Writes all colours and widths again, which undoes the strengthened lines that increased
        // contrast may have left.
        rim_->setOpacity(1.0);
        rim_->innerColor = rimColor.inner;
        setBorderColorOf(*rim_->inner(), rimColor.inner);
        rim_->outerColor = rimColor.outer;
        setBorderColorOf(*rim_, rimColor.outer);
        rim_->inner()->setBorderWidth(rimWidth.inner);
        rim_->setBorderWidth(rimWidth.outer);
    } else {
        // A line counts as present if it has a width or a colour with some alpha. Presets with
        // coloured rims of width 0 thus gain lines under increased contrast, while a rim with
        // neither is left alone.
        bool innerVisible = rimWidth.inner > 0 || alphaOf(rimColor.inner) > 0;
        bool outerVisible = true;
        if (!(rimWidth.outer > 0)) {
            if (!innerVisible && !(alphaOf(rimColor.outer) > 0)) {
                return;
            }
            // Reached when the outer line has no width. It is then drawn for its colour: with
            // inner alpha 0.2 and outer alpha 0.8 both lines show, with inner alpha 0.2 and a
            // clear outer colour the inner one alone.
            outerVisible = !innerVisible || alphaOf(rimColor.outer) > 0;
        }
        rim_->setOpacity(1.0);
        if (innerVisible) {
            // Width 1 and full alpha replace the effect's own values for contrast; the hue stays.
            rim_->inner()->setBorderWidth(1.0);
            rim_->innerColor = rimColor.inner.colorWithAlphaComponent(1.0);
            setBorderColorOf(*rim_->inner(), rim_->innerColor);
        }
        if (outerVisible) {
            rim_->setBorderWidth(1.0);
            rim_->outerColor = rimColor.outer.colorWithAlphaComponent(1.0);
            setBorderColorOf(*rim_, rim_->outerColor);
        }
    }
    rim_->applyCornerRadii();
}

// Container, fill and rim each keep a radius, so all three change together. The mask follows
// because its choice depends on whether the radius is above 0.
void NSMaterialView::applyCornerRadius() {
    container_->setCornerRadius(cornerRadius_);
    colorFillLayer_->setCornerRadius(cornerRadius_);
    if (rim_) {
        rim_->followedCornerRadius = cornerRadius_;
        rim_->applyCornerRadii();
    }
    updateMaskImage();
}

void NSMaterialView::applyCornerMask() {
    // The view's own layer is included, so the same corners are rounded at each level. The cast
    // gives the list a single element type.
    for (const auto& each : {container_, colorFillLayer_, std::static_pointer_cast<CALayer>(rim_), layer()}) {
        if (each) {
            each->setMaskedCorners(cornerMask_);
        }
    }
}

// Picks one of three cases: a given image, a rounded mask layer for circular corners with a
// radius, or no mask. With radius 12, circular corners get the mask layer, while continuous ones
// rely on the container's own corners. An image takes precedence over both.
void NSMaterialView::updateMaskImage() {
    if (!container_) {
        return;
    }
    auto rect = container_->bounds();
    std::ostringstream line;
    line << "updateMaskImage - bounds: (" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", "
         << rect.size.height << "), maskImage: " << (maskImage_ ? "true" : "false")
         << ", cornerRadius: " << cornerRadius_ << ", usesContinuous: " << (usesContinuousCorners_ ? "true" : "false");
    debugLine(line.str());
    auto makeMaskLayer = [this] {
        // Made on first need and reused, so repeated layouts do not allocate a new layer each
        // time.
        if (!maskLayer_) {
            maskLayer_ = CALayer::layer();
            maskLayer_->setName("mask");
        }
    };
    if (maskImage_) {
        debugLine("[MaterialView]   -> setting custom mask image");
        makeMaskLayer();
        auto window = window_.lock();
        auto factor = window ? window->backingScaleFactor() : 1.0;
        maskLayer_->setFrame(rect);
        maskLayer_->setContentsScale(factor);
        // A local copy with its origin at zero, since the image call takes the rectangle by
        // pointer and may adjust it.
        NSRect proposed{{0, 0}, {rect.size.width, rect.size.height}};
        maskLayer_->setContents(maskImage_->CGImageForProposedRect(&proposed, nullptr, {}));
        container_->setMask(maskLayer_);
    } else if (cornerRadius_ > 0 && !usesContinuousCorners_) {
        debugLine("[MaterialView]   -> setting cornerRadius mask (non-continuous)");
        makeMaskLayer();
        maskLayer_->setFrame(rect);
        maskLayer_->setCornerRadius(cornerRadius_);
        // A mask works through its alpha, so the opaque fill is what lets the content show inside
        // the rounded shape.
        maskLayer_->setBackgroundColor(CAColor{0, 0, 0, 1});
        container_->setMask(maskLayer_);
    } else {
        debugLine("[MaterialView]   -> clearing mask (using container's built-in corners)");
        container_->setMask(nullptr);
        // Dropped along with its contents and radius, so the next mask starts from a new layer.
        maskLayer_.reset();
    }
}

// The container fills the view and its three sublayers fill the container, so one rectangle serves
// all four. The mask is updated last because it reads the container's new bounds.
void NSMaterialView::layoutLayers() {
    auto bounds = layer() ? layer()->bounds() : CGRect{};
    for (const auto& each : {container_, std::static_pointer_cast<CALayer>(backdrop_), tint_, colorFillLayer_}) {
        each->setFrame(bounds);
    }
    if (rim_) {
        // Grows by the outer border so that the line surrounds the view: for 100 by 40 and a width
        // of 0.5 the rim is 101 by 41, and its inner line, inset by 0.5, is 100 by 40 again. The
        // direct call places the inner line at once.
        auto grow = rim_->borderWidth();
        rim_->setFrame(CGRectInset(bounds, -grow, -grow));
        rim_->layoutSublayers();
    }
    updateMaskImage();
}

void NSMaterialView::applyContentsScale(double scale) {
    for (const auto& each : {layer(), container_, std::static_pointer_cast<CALayer>(backdrop_), tint_, colorFillLayer_,
                             maskLayer_, std::static_pointer_cast<CALayer>(rim_)}) {
        // The mask layer exists only while a mask is in use.
        if (each) {
            each->setContentsScale(scale);
        }
    }
    if (rim_) {
        // The inner line is a sublayer of the rim and is not in the list above, so it is set
        // separately.
        rim_->inner()->setContentsScale(scale);
    }
}

} // namespace MaterialView
