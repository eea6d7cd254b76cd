#include "Utils/Views/NSScrollView+Scroll.hpp"

#include "Platform/AppKit/NSAnimationContext.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <algorithm>
#include <cmath>

namespace Utils {

namespace {

// The smaller of the room left at the end and the centred origin, never below 0 (NaN becomes 0 too).
double centredScrollOrigin(double documentLength, double clipLength, double centre) {
    double origin = std::min(documentLength - clipLength, centre - clipLength / 2);
    return std::isnan(origin) || origin < 0 ? 0 : origin;
}

} // namespace

void scrollToCenterOf(NSScrollView& scrollView, QWidget* target, bool animated, std::function<void()> completion) {
    QWidget* document = scrollView.documentView();
    if (!document || !target) {
        return;
    }
    auto* clip = scrollView.contentView();
    QPoint topLeft = target->mapTo(document, QPoint(0, 0));
    double centreX = topLeft.x() + target->width() / 2.0, centreY = topLeft.y() + target->height() / 2.0;
    auto bounds = clip->bounds();
    CGPoint origin = CGPointMake(centredScrollOrigin(document->width(), bounds.size.width, centreX),
                                 centredScrollOrigin(document->height(), bounds.size.height, centreY));
    if (animated) {
        NSAnimationContext::runAnimationGroup(
            [&](NSAnimationContext& context) {
                context.setDuration(0.25);
                context.setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
                clip->animator().setBoundsOrigin(origin);
                scrollView.reflectScrolledClipView(clip);
            },
            [completion = std::move(completion)] {
                if (completion) {
                    completion();
                }
            });
        return;
    }
    clip->setBoundsOrigin(origin);
    scrollView.reflectScrolledClipView(clip);
    Foundation::DispatchQueue::main().async([completion = std::move(completion)] {
        if (completion) {
            completion();
        }
    });
}

} // namespace Utils
