#pragma once

#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"

#include <functional>
#include <memory>
#include <vector>

// Groups layer changes: inside an explicit transaction with a duration, changes of animatable layer values
// animate from what is shown to the new value (for a view's layer only while implicit animation is allowed).
// The completion block runs on the main thread once every animation added inside the transaction has ended, or
// on the next turn of the main queue when none was. Main thread only; transactions nest.
class CATransaction {
public:
    static void begin();
    static void commit();
    // The innermost setting of the open transactions; 0.25 s and no timing function when none sets them.
    static double animationDuration();
    static void setAnimationDuration(double duration);
    static std::shared_ptr<CAMediaTimingFunction> animationTimingFunction();
    static void setAnimationTimingFunction(std::shared_ptr<CAMediaTimingFunction> function);
    static bool disableActions();
    static void setDisableActions(bool disable);
    static void setCompletionBlock(std::function<void()> block);
    // Whether a view's layer animates its changes (NSAnimationContext's `allowsImplicitAnimation`).
    static bool allowsImplicitAnimation();
    static void setAllowsImplicitAnimation(bool allows);
    static bool isInExplicitTransaction();

    // What an animation added now waits with: one count in every open transaction's completion.
    struct CompletionGroup;
    static std::vector<std::shared_ptr<CompletionGroup>> openCompletionGroups();
    // An animation counted in `groups` ended.
    static void animationEnded(const std::vector<std::shared_ptr<CompletionGroup>>& groups);
};
