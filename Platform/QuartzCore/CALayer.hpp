#pragma once

#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/CoreGraphics/Types/CGPath.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CATransaction.hpp"
#include "Platform/QuartzCore/CAValue.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CAFilter;

// Corners of `maskedCorners`.
using CACornerMask = std::uint64_t;
inline constexpr CACornerMask kCALayerMinXMinYCorner = 1;
inline constexpr CACornerMask kCALayerMaxXMinYCorner = 2;
inline constexpr CACornerMask kCALayerMinXMaxYCorner = 4;
inline constexpr CACornerMask kCALayerMaxXMaxYCorner = 8;

inline constexpr CACornerMask kCALayerAllCorners =
    kCALayerMinXMinYCorner | kCALayerMaxXMinYCorner | kCALayerMinXMaxYCorner | kCALayerMaxXMaxYCorner;

// Quarter circles at the corners, or the continuous curve that leaves each edge gradually (it starts about 1.53
// radii from the corner).
inline const std::string kCACornerCurveCircular = "circular";
inline const std::string kCACornerCurveContinuous = "continuous";

// A layer as data: geometry, fill, corners, border, opacity, transform, shadow, mask, filters and sublayers, with
// the animations running on it. Nothing is drawn here: the view that hosts a layer reads its presentation values
// and is told (its display observer) whenever they change, also on every animation frame. Main thread only.
//
// Animatable values are read and written by key ("bounds", "position", "opacity", "cornerRadius", "borderWidth",
// "borderColor", "backgroundColor", "transform", "shadowOpacity", "shadowRadius", "shadowOffset", "shadowColor",
// and any key of a subclass such as a gradient's "colors" and "locations"); keys a layer does not know are kept
// as they are given. Model values are final at once; the presentation follows the running animations.
class CALayer : public objc_object, public std::enable_shared_from_this<CALayer> {
public:
    static std::shared_ptr<CALayer> layer();
    CALayer();
    ~CALayer() override;
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;

    // MARK: Values by key

    CAValue valueForKey(const std::string& key) const;
    // Inside an explicit transaction with actions enabled, an animatable change animates from what is shown.
    void setValueForKey(const std::string& key, CAValue value);
    // The value shown now.
    CAValue presentationValueForKey(const std::string& key) const;

    // MARK: Typed values

    CGRect bounds() const;
    void setBounds(CGRect bounds);
    CGPoint position() const;
    void setPosition(CGPoint position);
    // The bounds' size placed with the position at its centre.
    CGRect frame() const;
    void setFrame(CGRect frame);
    double opacity() const;
    void setOpacity(double opacity);
    double cornerRadius() const;
    void setCornerRadius(double radius);
    double borderWidth() const;
    void setBorderWidth(double width);
    CAColor borderColor() const;
    void setBorderColor(CAColor color);
    // None: no fill.
    std::optional<CAColor> backgroundColor() const;
    void setBackgroundColor(std::optional<CAColor> color);
    CGAffineTransform transform() const;
    void setTransform(CGAffineTransform transform);
    double shadowOpacity() const;
    void setShadowOpacity(double opacity);
    double shadowRadius() const;
    void setShadowRadius(double radius);
    // As on the Mac, a positive height lifts the shadow: the default (0, -3) casts it 3 points down.
    CGSize shadowOffset() const;
    void setShadowOffset(CGSize offset);
    CAColor shadowColor() const;
    void setShadowColor(CAColor color);

    // MARK: Values that do not animate

    CACornerMask maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(CACornerMask corners);
    const std::string& cornerCurve() const { return cornerCurve_; }
    void setCornerCurve(std::string curve);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    const std::string& name() const { return name_; }
    void setName(std::string name);
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale);
    const std::shared_ptr<CALayer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<CALayer> mask);
    // The shape that casts the shadow, in the layer's coordinates; null: what the layer draws casts it.
    const CGPathRef& shadowPath() const { return shadowPath_; }
    void setShadowPath(CGPathRef path);
    const std::vector<std::shared_ptr<CAFilter>>& filters() const { return filters_; }
    void setFilters(std::vector<std::shared_ptr<CAFilter>> filters);
    const std::vector<std::shared_ptr<CAFilter>>& backgroundFilters() const { return backgroundFilters_; }
    void setBackgroundFilters(std::vector<std::shared_ptr<CAFilter>> filters);
    const std::string& compositingFilter() const { return compositingFilter_; }
    void setCompositingFilter(std::string filter);

    // MARK: Tree

    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    void removeFromSuperlayer();
    std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }

    // MARK: Animations

    // Replaces an animation under the same key (which then stops unfinished); an empty key adds one more.
    void addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key);
    std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    // Whether an animation of this layer runs now (begun or waiting for its begin time).
    bool hasRunningAnimations() const;

    // MARK: Hosting

    // Called whenever what the layer shows changes: a value, a sublayer, an animation frame.
    void setDisplayObserver(std::function<void()> observer) { displayObserver_ = std::move(observer); }
    void setNeedsDisplay();
    // A view's layer animates its changes only while implicit animation is allowed (NSAnimationContext).
    bool isViewBacked() const { return viewBacked_; }
    void setViewBacked(bool backed) { viewBacked_ = backed; }

protected:
    // The value of a key never set; subclasses add their keys.
    virtual CAValue defaultValueForKey(const std::string& key) const;

private:
    friend class CAAnimationDriver;
    struct RunningAnimation;

    // Ticks the animations; false once none runs.
    bool advanceAnimations(double now);
    void stopAnimation(RunningAnimation& running, bool finished);
    void changed();

    std::map<std::string, CAValue> values_;
    CACornerMask maskedCorners_ = kCALayerAllCorners;
    std::string cornerCurve_ = kCACornerCurveCircular;
    bool masksToBounds_ = false;
    bool hidden_ = false;
    std::string name_;
    double contentsScale_ = 1;
    std::shared_ptr<CALayer> mask_;
    CGPathRef shadowPath_;
    std::vector<std::shared_ptr<CAFilter>> filters_;
    std::vector<std::shared_ptr<CAFilter>> backgroundFilters_;
    std::string compositingFilter_;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    std::weak_ptr<CALayer> superlayer_;
    std::vector<std::shared_ptr<RunningAnimation>> animations_;
    std::function<void()> displayObserver_;
    bool viewBacked_ = false;

public:
    // MARK: Contents and actions

    // An image the layer shows over its fill (a mask layer's alpha, say); null: none.
    const CGImageRef& contents() const { return contents_; }
    void setContents(CGImageRef contents);
    // Keys whose changes never animate implicitly (each mapped to the null action).
    const std::set<std::string>& nullActionKeys() const { return nullActionKeys_; }
    void setNullActionKeys(std::set<std::string> keys) { nullActionKeys_ = std::move(keys); }

private:
    CGImageRef contents_;
    std::set<std::string> nullActionKeys_;
};

// A layer filled with a gradient: "colors", "locations" (as many as the colours; evenly spread when empty),
// "startPoint" and "endPoint" (unit coordinates), and its kind ("axial", "radial", "conic").
class CAGradientLayer : public CALayer {
public:
    static std::shared_ptr<CAGradientLayer> layer();

    std::vector<CAColor> colors() const;
    void setColors(std::vector<CAColor> colors);
    std::vector<double> locations() const;
    void setLocations(std::vector<double> locations);
    CGPoint startPoint() const;
    void setStartPoint(CGPoint point);
    CGPoint endPoint() const;
    void setEndPoint(CGPoint point);
    const std::string& type() const { return type_; }
    void setType(std::string type);

protected:
    CAValue defaultValueForKey(const std::string& key) const override;

private:
    std::string type_ = "axial";
};
