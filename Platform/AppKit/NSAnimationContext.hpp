#pragma once

#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"

#include <functional>
#include <memory>

// A group of animated changes (over a Core Animation transaction): changes made through animators and layers
// inside the group animate over its duration on the one animation driver; model values are final at once; the
// completion handler runs once every animation of the group has ended. Main thread only.
class NSAnimationContext {
public:
    // `runAnimationGroup:completionHandler:`.
    static void runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes,
                                  std::function<void()> completionHandler = nullptr);
    static void beginGrouping();
    static void endGrouping();
    static NSAnimationContext& currentContext();

    // 0.25 s unless set.
    double duration() const;
    void setDuration(double duration);
    std::shared_ptr<CAMediaTimingFunction> timingFunction() const;
    void setTimingFunction(std::shared_ptr<CAMediaTimingFunction> function);
    // Whether changes of views' layers animate without an animator.
    bool allowsImplicitAnimation() const;
    void setAllowsImplicitAnimation(bool allows);
    void setCompletionHandler(std::function<void()> handler);

    // Whether a change made now animates: inside a group with a duration and actions on.
    static bool changesAnimate();

private:
    NSAnimationContext() = default;
};
