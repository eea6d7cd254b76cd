#include "Platform/QuartzCore/CALayer.hpp"

#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/QuartzCore/CAFilter.hpp"

#include <algorithm>
#include <utility>

struct CALayer::RunningAnimation {
    std::string key;
    std::shared_ptr<CAAnimation> animation;
    // Settings taken when it was added.
    double begin = 0;
    double duration = 0;
    std::shared_ptr<CAMediaTimingFunction> timingFunction;
    bool started = false;
    bool ended = false;
    std::vector<std::shared_ptr<CATransaction::CompletionGroup>> groups;

    double progress(double now) const { return animation->progressAt(now - begin, duration, timingFunction.get()); }
    double end() const { return begin + animation->activeDuration(duration); }
    bool fillsForwards() const {
        return animation->fillMode == kCAFillModeForwards || animation->fillMode == kCAFillModeBoth;
    }
    bool fillsBackwards() const {
        return animation->fillMode == kCAFillModeBackwards || animation->fillMode == kCAFillModeBoth;
    }
};

namespace {

bool isCALayerAnimatableKey(const std::string& key) {
    static const std::vector<std::string> keys{
        "bounds",       "position",     "opacity",      "cornerRadius", "borderWidth", "borderColor",
        "backgroundColor", "transform", "shadowOpacity", "shadowRadius", "shadowOffset", "shadowColor",
        "colors",       "locations",    "startPoint",   "endPoint"};
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

template <class T> T valueAs(const CAValue& value, T fallback) {
    if (const auto* held = std::get_if<T>(&value)) {
        return *held;
    }
    return fallback;
}

} // namespace

std::shared_ptr<CALayer> CALayer::layer() { return std::make_shared<CALayer>(); }

CALayer::CALayer() {
    CAPrivateClasses::ensureRegistered();
    isa = objc_getClass("CALayer");
}

CALayer::~CALayer() {
    for (auto& running : animations_) {
        if (!running->ended) {
            running->ended = true;
            CATransaction::animationEnded(running->groups);
        }
    }
}

CAValue CALayer::defaultValueForKey(const std::string& key) const {
    if (key == "opacity") {
        return 1.0;
    }
    if (key == "cornerRadius" || key == "borderWidth" || key == "shadowOpacity") {
        return 0.0;
    }
    if (key == "shadowRadius") {
        return 3.0;
    }
    if (key == "shadowOffset") {
        return CGSizeMake(0, -3);
    }
    if (key == "borderColor" || key == "shadowColor") {
        return CAColor{0, 0, 0, 1};
    }
    if (key == "transform") {
        return CGAffineTransformIdentity;
    }
    if (key == "bounds") {
        return CGRectZero;
    }
    if (key == "position") {
        return CGPointZero;
    }
    return std::monostate{};
}

CAValue CALayer::valueForKey(const std::string& key) const {
    if (auto found = values_.find(key); found != values_.end()) {
        return found->second;
    }
    return defaultValueForKey(key);
}

void CALayer::setValueForKey(const std::string& key, CAValue value) {
    bool animate = isCALayerAnimatableKey(key) && !nullActionKeys_.count(key) && CATransaction::isInExplicitTransaction() &&
                   !CATransaction::disableActions() && CATransaction::animationDuration() > 0 &&
                   (!viewBacked_ || CATransaction::allowsImplicitAnimation());
    if (animate) {
        auto shown = presentationValueForKey(key);
        if (shown != value) {
            auto implicit = CABasicAnimation::animationWithKeyPath(key);
            implicit->fromValue = shown;
            implicit->toValue = value;
            values_[key] = std::move(value);
            addAnimation(implicit, key);
            return;
        }
    }
    values_[key] = std::move(value);
    changed();
}

CAValue CALayer::presentationValueForKey(const std::string& key) const {
    CAValue value = valueForKey(key);
    CAValue model = value;
    double now = CACurrentMediaTime();
    for (const auto& running : animations_) {
        auto* property = dynamic_cast<CAPropertyAnimation*>(running->animation.get());
        if (auto* group = dynamic_cast<CAAnimationGroup*>(running->animation.get())) {
            // Members follow the group's clock; one with a duration of its own ends there and holds.
            const bool shows = now >= running->begin ? (!running->ended || running->fillsForwards())
                                                     : running->fillsBackwards();
            if (!shows) {
                continue;
            }
            const double at = std::clamp(now, running->begin, running->end());
            for (const auto& member : group->animations) {
                if (!member || member->keyPath != key) {
                    continue;
                }
                const double progress = member->duration > 0
                                            ? member->progressAt(std::min(at - running->begin, member->duration),
                                                                 member->duration)
                                            : running->progress(at);
                value = member->valueAt(progress, model);
            }
            continue;
        }
        if (!property || property->keyPath != key) {
            continue;
        }
        if (now < running->begin) {
            if (running->fillsBackwards()) {
                value = property->valueAt(running->progress(running->begin), model);
            }
            continue;
        }
        if (running->ended && !running->fillsForwards()) {
            continue;
        }
        value = property->valueAt(running->progress(std::min(now, running->end())), model);
    }
    return value;
}

CGRect CALayer::bounds() const { return valueAs(valueForKey("bounds"), CGRectZero); }
void CALayer::setBounds(CGRect bounds) { setValueForKey("bounds", bounds); }
CGPoint CALayer::position() const { return valueAs(valueForKey("position"), CGPointZero); }
void CALayer::setPosition(CGPoint position) { setValueForKey("position", position); }

CGRect CALayer::frame() const {
    auto size = bounds().size;
    auto centre = position();
    return CGRectMake(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height);
}

void CALayer::setFrame(CGRect frame) {
    auto current = bounds();
    setBounds(CGRectMake(current.origin.x, current.origin.y, frame.size.width, frame.size.height));
    setPosition(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
}

double CALayer::opacity() const { return valueAs(valueForKey("opacity"), 1.0); }
void CALayer::setOpacity(double opacity) { setValueForKey("opacity", opacity); }
double CALayer::cornerRadius() const { return valueAs(valueForKey("cornerRadius"), 0.0); }
void CALayer::setCornerRadius(double radius) { setValueForKey("cornerRadius", radius); }
double CALayer::borderWidth() const { return valueAs(valueForKey("borderWidth"), 0.0); }
void CALayer::setBorderWidth(double width) { setValueForKey("borderWidth", width); }
CAColor CALayer::borderColor() const { return valueAs(valueForKey("borderColor"), CAColor{}); }
void CALayer::setBorderColor(CAColor color) { setValueForKey("borderColor", color); }

std::optional<CAColor> CALayer::backgroundColor() const {
    auto value = valueForKey("backgroundColor");
    if (const auto* color = std::get_if<CAColor>(&value)) {
        return *color;
    }
    return std::nullopt;
}

void CALayer::setBackgroundColor(std::optional<CAColor> color) {
    setValueForKey("backgroundColor", color ? CAValue(*color) : CAValue());
}

CGAffineTransform CALayer::transform() const { return valueAs(valueForKey("transform"), CGAffineTransformIdentity); }
void CALayer::setTransform(CGAffineTransform transform) { setValueForKey("transform", transform); }
double CALayer::shadowOpacity() const { return valueAs(valueForKey("shadowOpacity"), 0.0); }
void CALayer::setShadowOpacity(double opacity) { setValueForKey("shadowOpacity", opacity); }
double CALayer::shadowRadius() const { return valueAs(valueForKey("shadowRadius"), 3.0); }
void CALayer::setShadowRadius(double radius) { setValueForKey("shadowRadius", radius); }
CGSize CALayer::shadowOffset() const { return valueAs(valueForKey("shadowOffset"), CGSizeMake(0, -3)); }
void CALayer::setShadowOffset(CGSize offset) { setValueForKey("shadowOffset", offset); }
CAColor CALayer::shadowColor() const { return valueAs(valueForKey("shadowColor"), CAColor{0, 0, 0, 1}); }
void CALayer::setShadowColor(CAColor color) { setValueForKey("shadowColor", color); }

void CALayer::setMaskedCorners(CACornerMask corners) {
    maskedCorners_ = corners;
    changed();
}

void CALayer::setCornerCurve(std::string curve) {
    cornerCurve_ = std::move(curve);
    changed();
}

void CALayer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    changed();
}

void CALayer::setHidden(bool hidden) {
    hidden_ = hidden;
    changed();
}

void CALayer::setName(std::string name) { name_ = std::move(name); }

void CALayer::setContentsScale(double scale) {
    contentsScale_ = scale;
    changed();
}

void CALayer::setMask(std::shared_ptr<CALayer> mask) {
    mask_ = std::move(mask);
    changed();
}

void CALayer::setShadowPath(CGPathRef path) {
    shadowPath_ = std::move(path);
    changed();
}

void CALayer::setFilters(std::vector<std::shared_ptr<CAFilter>> filters) {
    filters_ = std::move(filters);
    changed();
}

void CALayer::setBackgroundFilters(std::vector<std::shared_ptr<CAFilter>> filters) {
    backgroundFilters_ = std::move(filters);
    changed();
}

void CALayer::setCompositingFilter(std::string filter) {
    compositingFilter_ = std::move(filter);
    changed();
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) {
    if (!layer || layer.get() == this) {
        return;
    }
    layer->removeFromSuperlayer();
    layer->superlayer_ = weak_from_this();
    sublayers_.push_back(layer);
    changed();
}

void CALayer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) {
        return;
    }
    auto& siblings = parent->sublayers_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const std::shared_ptr<CALayer>& layer) { return layer.get() == this; }),
                   siblings.end());
    parent->changed();
}

void CALayer::addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key) {
    if (!animation) {
        return;
    }
    if (!key.empty()) {
        removeAnimationForKey(key);
    }
    auto running = std::make_shared<RunningAnimation>();
    running->key = key;
    running->animation = animation;
    running->duration = animation->duration > 0 ? animation->duration : CATransaction::animationDuration();
    running->timingFunction = animation->timingFunction ? nullptr : CATransaction::animationTimingFunction();
    double now = CACurrentMediaTime();
    running->begin = animation->beginTime > 0 ? animation->beginTime : now;
    running->groups = CATransaction::openCompletionGroups();
    animations_.push_back(running);
    changed();
    CAAnimationDriver::shared().layerStartedAnimating(shared_from_this());
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
    for (const auto& running : animations_) {
        if (!key.empty() && running->key == key) {
            return running->animation;
        }
    }
    return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& running : animations_) {
        if (!running->key.empty()) {
            keys.push_back(running->key);
        }
    }
    return keys;
}

void CALayer::stopAnimation(RunningAnimation& running, bool finished) {
    if (running.ended) {
        return;
    }
    running.ended = true;
    if (running.animation->didStop) {
        running.animation->didStop(finished);
    }
    CATransaction::animationEnded(running.groups);
}

void CALayer::removeAnimationForKey(const std::string& key) {
    std::vector<std::shared_ptr<RunningAnimation>> removed;
    for (auto it = animations_.begin(); it != animations_.end();) {
        if ((*it)->key == key) {
            removed.push_back(*it);
            it = animations_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& running : removed) {
        stopAnimation(*running, false);
    }
    if (!removed.empty()) {
        changed();
    }
}

void CALayer::removeAllAnimations() {
    auto removed = std::exchange(animations_, {});
    for (const auto& running : removed) {
        stopAnimation(*running, false);
    }
    if (!removed.empty()) {
        changed();
    }
}

bool CALayer::hasRunningAnimations() const {
    return std::any_of(animations_.begin(), animations_.end(),
                       [](const std::shared_ptr<RunningAnimation>& running) { return !running->ended; });
}

bool CALayer::advanceAnimations(double now) {
    // Callbacks may add or remove animations: work on a copy.
    auto current = animations_;
    bool changedNow = false;
    for (const auto& running : current) {
        if (running->ended) {
            continue;
        }
        if (!running->started && now >= running->begin) {
            running->started = true;
            if (running->animation->didStart) {
                running->animation->didStart();
            }
        }
        changedNow = true;
        if (now >= running->end()) {
            if (running->animation->isRemovedOnCompletion) {
                animations_.erase(std::remove(animations_.begin(), animations_.end(), running), animations_.end());
            }
            stopAnimation(*running, true);
        }
    }
    if (changedNow) {
        changed();
    }
    return hasRunningAnimations();
}

void CALayer::setNeedsDisplay() { changed(); }

void CALayer::changed() {
    if (displayObserver_) {
        displayObserver_();
    }
    if (auto parent = superlayer_.lock()) {
        parent->changed();
    }
}

// MARK: - Gradient

std::shared_ptr<CAGradientLayer> CAGradientLayer::layer() { return std::make_shared<CAGradientLayer>(); }

CAValue CAGradientLayer::defaultValueForKey(const std::string& key) const {
    if (key == "colors") {
        return std::vector<CAColor>{};
    }
    if (key == "locations") {
        return std::vector<double>{};
    }
    if (key == "startPoint") {
        return CGPointMake(0.5, 0);
    }
    if (key == "endPoint") {
        return CGPointMake(0.5, 1);
    }
    return CALayer::defaultValueForKey(key);
}

std::vector<CAColor> CAGradientLayer::colors() const { return valueAs(valueForKey("colors"), std::vector<CAColor>{}); }
void CAGradientLayer::setColors(std::vector<CAColor> colors) { setValueForKey("colors", std::move(colors)); }
std::vector<double> CAGradientLayer::locations() const {
    return valueAs(valueForKey("locations"), std::vector<double>{});
}
void CAGradientLayer::setLocations(std::vector<double> locations) { setValueForKey("locations", std::move(locations)); }
CGPoint CAGradientLayer::startPoint() const { return valueAs(valueForKey("startPoint"), CGPointMake(0.5, 0)); }
void CAGradientLayer::setStartPoint(CGPoint point) { setValueForKey("startPoint", point); }
CGPoint CAGradientLayer::endPoint() const { return valueAs(valueForKey("endPoint"), CGPointMake(0.5, 1)); }
void CAGradientLayer::setEndPoint(CGPoint point) { setValueForKey("endPoint", point); }

void CAGradientLayer::setType(std::string type) {
    type_ = std::move(type);
    setNeedsDisplay();
}

void CALayer::setContents(CGImageRef contents) {
    contents_ = std::move(contents);
    changed();
}
