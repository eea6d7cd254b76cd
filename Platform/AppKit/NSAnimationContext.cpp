#include "Platform/AppKit/NSAnimationContext.hpp"

#include "Platform/QuartzCore/CATransaction.hpp"

void NSAnimationContext::runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes,
                                           std::function<void()> completionHandler) {
    beginGrouping();
    CATransaction::setCompletionBlock(std::move(completionHandler));
    if (changes) {
        changes(currentContext());
    }
    endGrouping();
}

void NSAnimationContext::beginGrouping() {
    CATransaction::begin();
    CATransaction::setAnimationDuration(0.25);
}

void NSAnimationContext::endGrouping() { CATransaction::commit(); }

NSAnimationContext& NSAnimationContext::currentContext() {
    static NSAnimationContext context;
    return context;
}

double NSAnimationContext::duration() const { return CATransaction::animationDuration(); }
void NSAnimationContext::setDuration(double duration) { CATransaction::setAnimationDuration(duration); }
std::shared_ptr<CAMediaTimingFunction> NSAnimationContext::timingFunction() const {
    return CATransaction::animationTimingFunction();
}
void NSAnimationContext::setTimingFunction(std::shared_ptr<CAMediaTimingFunction> function) {
    CATransaction::setAnimationTimingFunction(std::move(function));
}
bool NSAnimationContext::allowsImplicitAnimation() const { return CATransaction::allowsImplicitAnimation(); }
void NSAnimationContext::setAllowsImplicitAnimation(bool allows) { CATransaction::setAllowsImplicitAnimation(allows); }
void NSAnimationContext::setCompletionHandler(std::function<void()> handler) {
    CATransaction::setCompletionBlock(std::move(handler));
}

bool NSAnimationContext::changesAnimate() {
    return CATransaction::isInExplicitTransaction() && !CATransaction::disableActions() &&
           CATransaction::animationDuration() > 0;
}
