/*
 * Turns elapsed time into an animated value in two steps. progressAt maps time to an eased
 * progress, taking repeats and reversal into account, and a subclass's valueAt maps that progress
 * to a value, with the model value filling in for missing endpoints or as the base of an additive
 * animation.
 */
#include "Platform/QuartzCore/CAAnimation.hpp"

#include "Platform/Concurrency/Clock.hpp"

#include <algorithm>
#include <cmath>

double CACurrentMediaTime() { return Concurrency::toSeconds(Concurrency::ContinuousClock::now().sinceOrigin); }

double CAAnimation::activeDuration(double resolvedDuration) const {
    // A repeatCount of zero or less means one run. With 2 s, a count of 3 and autoreverses, the
    // result is 2 * 3 * 2 = 12 s.
    double runs = repeatCount > 0 ? static_cast<double>(repeatCount) : 1.0;
    if (std::isinf(runs)) {
        // Returned directly, since a zero duration times infinity would be NaN.
        return std::numeric_limits<double>::infinity();
    }
    return resolvedDuration * runs * (autoreverses ? 2 : 1);
}

double CAAnimation::progressAt(double elapsed, double resolvedDuration, const CAMediaTimingFunction* fallback) const {
    // An animation without length counts as finished, which also avoids dividing by zero below.
    if (resolvedDuration <= 0) {
        return 1;
    }
    double active = activeDuration(resolvedDuration);
    double time = std::clamp(elapsed, 0.0, active);
    double cycle = autoreverses ? 2 * resolvedDuration : resolvedDuration;
    double local = std::fmod(time, cycle);
    // The end of the last run holds its final value rather than wrapping to the start.
    if (time >= active && time > 0) {
        // At the end of a single 2 s run fmod gives 0; this makes it 2, so the fraction is 1.
        local = cycle;
    }
    double fraction = local / resolvedDuration;
    if (autoreverses && fraction > 1) {
        // Folds the way back: 3 s into a reversing 2 s run is a fraction of 1.5, which becomes
        // 0.5. Easing follows the fold, so the return mirrors the way out.
        fraction = 2 - fraction;
    }
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto* easing = timingFunction ? timingFunction.get() : fallback;
    return easing ? easing->evaluate(fraction) : fraction;
}

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(std::string keyPath) {
    auto animation = std::make_shared<CABasicAnimation>();
    animation->keyPath = std::move(keyPath);
    return animation;
}

CAValue CABasicAnimation::valueAt(double progress, const CAValue& model) const {
    auto given = [](const CAValue& value) { return !std::holds_alternative<std::monostate>(value); };
    CAValue from = model;
    CAValue to = model;
    // Pairs are tested before single values, so byValue is ignored when all three are given. An
    // endpoint left unset stays at the model value.
    if (given(fromValue) && given(toValue)) {
        from = fromValue;
        to = toValue;
    } else if (given(fromValue) && given(byValue)) {
        from = fromValue;
        to = CAValueAdd(fromValue, byValue);
    } else if (given(byValue) && given(toValue)) {
        // to − by
        from = CAValueInterpolate(toValue, CAValueAdd(toValue, byValue), -1);
        to = toValue;
    } else if (given(fromValue)) {
        from = fromValue;
    } else if (given(toValue)) {
        to = toValue;
    } else if (given(byValue)) {
        to = CAValueAdd(model, byValue);
    }
    auto value = CAValueInterpolate(from, to, progress);
    return isAdditive ? CAValueAdd(model, value) : value;
}

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(std::string keyPath) {
    auto animation = std::make_shared<CAKeyframeAnimation>();
    animation->keyPath = std::move(keyPath);
    return animation;
}

CAValue CAKeyframeAnimation::valueAt(double progress, const CAValue& model) const {
    if (values.empty()) {
        return model;
    }
    if (values.size() == 1) {
        return isAdditive ? CAValueAdd(model, values.front()) : values.front();
    }
    std::vector<double> times = keyTimes;
    // Key times that do not match the values in number are replaced by even spacing: three values
    // get 0, 0.5 and 1. At least two values remain here, so the divisor is not zero.
    if (times.size() != values.size()) {
        times.clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            times.push_back(static_cast<double>(i) / static_cast<double>(values.size() - 1));
        }
    }
    std::size_t segment = 0;
    // Stops at the last segment so that segment + 1 stays a valid index. With times 0, 0.5 and 1,
    // a progress of 0.5 already selects the second segment.
    while (segment + 2 < values.size() && progress >= times[segment + 1]) {
        ++segment;
    }
    CAValue value;
    if (calculationMode == kCAAnimationDiscrete) {
        std::size_t index = 0;
        // Unlike the segment search, this may reach the last value, once progress arrives at its
        // key time.
        while (index + 1 < values.size() && progress >= times[index + 1]) {
            ++index;
        }
        value = values[index];
    } else {
        double start = times[segment];
        double span = times[segment + 1] - start;
        // Two keys at the same time leave no span to divide by, so the later value is taken.
        double local = span > 0 ? std::clamp((progress - start) / span, 0.0, 1.0) : 1.0;
        // A segment with no timing function, or a null one, stays linear.
        if (segment < timingFunctions.size() && timingFunctions[segment]) {
            local = timingFunctions[segment]->evaluate(local);
        }
        value = CAValueInterpolate(values[segment], values[segment + 1], local);
    }
    return isAdditive ? CAValueAdd(model, value) : value;
}
