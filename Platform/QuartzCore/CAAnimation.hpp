#pragma once

#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"
#include "Platform/QuartzCore/CAValue.hpp"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline const std::string kCAFillModeRemoved = "removed";
inline const std::string kCAFillModeForwards = "forwards";
inline const std::string kCAFillModeBackwards = "backwards";
inline const std::string kCAFillModeBoth = "both";

inline const std::string kCAAnimationLinear = "linear";
inline const std::string kCAAnimationDiscrete = "discrete";
inline const std::string kCAAnimationPaced = "paced";

// The seconds of the animation clock: the runtime's continuous clock (virtual in tests).
double CACurrentMediaTime();

// An animation of a layer: its timing. Settings are read when it is added to a layer; changing them later has no
// effect on that run. Main thread only.
class CAAnimation : public std::enable_shared_from_this<CAAnimation> {
public:
    virtual ~CAAnimation() = default;

    // Zero: the enclosing transaction's duration (0.25 s by default).
    double duration = 0;
    // Zero: when it is added; otherwise a time of `CACurrentMediaTime`.
    double beginTime = 0;
    // Null: linear.
    std::shared_ptr<CAMediaTimingFunction> timingFunction;
    // Infinity repeats for ever.
    float repeatCount = 0;
    bool autoreverses = false;
    bool isRemovedOnCompletion = true;
    std::string fillMode = kCAFillModeRemoved;
    // `animationDidStart:` and `animationDidStop:finished:` of the delegate; `finished` is false when it was
    // removed before its end.
    std::function<void()> didStart;
    std::function<void(bool finished)> didStop;

    // How long one run lasts with its repeats and reversal, for a resolved duration.
    double activeDuration(double resolvedDuration) const;
    // The eased progress (0…1) at `elapsed` seconds since it began; `fallback` eases when it has no function.
    double progressAt(double elapsed, double resolvedDuration, const CAMediaTimingFunction* fallback = nullptr) const;
};

// An animation of one property of the layer, named by its key path ("opacity", "transform", "position" …).
class CAPropertyAnimation : public CAAnimation {
public:
    std::string keyPath;
    // The animation's value is added to the model value.
    bool isAdditive = false;

    // The value at `progress` for a model value.
    virtual CAValue valueAt(double progress, const CAValue& model) const = 0;
};

// From one value to another; a missing end is the model value (from → model, model → to), `byValue` is added.
class CABasicAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CABasicAnimation> animationWithKeyPath(std::string keyPath);

    CAValue fromValue;
    CAValue toValue;
    CAValue byValue;

    CAValue valueAt(double progress, const CAValue& model) const override;
};

// Through a list of values at key times (0…1, as many as the values; evenly spread when empty).
class CAKeyframeAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(std::string keyPath);

    std::vector<CAValue> values;
    std::vector<double> keyTimes;
    // One per segment between values; null entries are linear.
    std::vector<std::shared_ptr<CAMediaTimingFunction>> timingFunctions;
    std::string calculationMode = kCAAnimationLinear;

    CAValue valueAt(double progress, const CAValue& model) const override;
};

// MARK: Groups

// Property animations run as one: the group's timing drives every member; a member without a duration of its own
// spans the whole group.
class CAAnimationGroup : public CAAnimation {
public:
    static std::shared_ptr<CAAnimationGroup> animation() { return std::make_shared<CAAnimationGroup>(); }

    std::vector<std::shared_ptr<CAPropertyAnimation>> animations;
};
