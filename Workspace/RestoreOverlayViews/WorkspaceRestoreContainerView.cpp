#include "Workspace/RestoreOverlayViews/WorkspaceRestoreContainerView.hpp"

#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CATransaction.hpp"
#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreIrisKeyframes.hpp"

namespace Workspace {

WorkspaceRestoreContainerView::WorkspaceRestoreContainerView(
    NSView* hostingView, std::shared_ptr<WorkspaceRestoreDismissalState> dismissalState)
    : hostingView_(hostingView), dismissalState_(std::move(dismissalState)) {
    setWantsLayer(true);
    hostingView_->setParent(this);
    hostingView_->setGeometry(rect());
}

void WorkspaceRestoreContainerView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    hostingView_->setGeometry(rect());
}

bool WorkspaceRestoreContainerView::startIrisDismissal(double duration) {
    hostingView_->setGeometry(rect());
    hostingView_->setWantsLayer(true);
    const auto& layer = hostingView_->layer();
    if (!layer) {
        return false;
    }
    const auto bounds = layer->bounds();
    if (bounds.size.width <= 0 || bounds.size.height <= 0) {
        return false;
    }
    const auto iris = WorkspaceRestoreIrisKeyframes::forSize(bounds.size.width, bounds.size.height);
    std::vector<CAValue> colors;
    std::vector<CAValue> locations;
    std::vector<CAValue> opacities;
    for (const auto& keyframe : iris.keyframes) {
        colors.emplace_back(std::vector<CAColor>(keyframe.colors.begin(), keyframe.colors.end()));
        locations.emplace_back(std::vector<double>(keyframe.locations.begin(), keyframe.locations.end()));
        opacities.emplace_back(static_cast<double>(keyframe.opacity));
    }
    auto mask = CAGradientLayer::layer();
    mask->setType("radial");
    mask->setBounds(CGRectMake(0, 0, iris.maskSide(), iris.maskSide()));
    mask->setPosition(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)));
    mask->setStartPoint(CGPointMake(0.5, 0.5));
    mask->setEndPoint(CGPointMake(1, 1));
    const auto linear = CAMediaTimingFunction::functionWithName("linear");

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    const auto& last = iris.keyframes.back();
    mask->setColors(std::vector<CAColor>(last.colors.begin(), last.colors.end()));
    mask->setLocations(std::vector<double>(last.locations.begin(), last.locations.end()));
    layer->setMask(mask);
    layer->setOpacity(0);
    dismissalState_->setIrisDuration(duration);

    auto colorTrack = CAKeyframeAnimation::animationWithKeyPath("colors");
    colorTrack->values = std::move(colors);
    colorTrack->calculationMode = kCAAnimationLinear;
    auto locationTrack = CAKeyframeAnimation::animationWithKeyPath("locations");
    locationTrack->values = std::move(locations);
    locationTrack->calculationMode = kCAAnimationLinear;
    auto group = CAAnimationGroup::animation();
    group->animations = {colorTrack, locationTrack};
    group->duration = duration;
    group->timingFunction = linear;
    group->fillMode = kCAFillModeForwards;
    group->isRemovedOnCompletion = false;
    mask->addAnimation(group, WorkspaceRestoreIrisKeyframes::maskAnimationKey);

    auto opacityTrack = CAKeyframeAnimation::animationWithKeyPath("opacity");
    opacityTrack->values = std::move(opacities);
    opacityTrack->calculationMode = kCAAnimationLinear;
    opacityTrack->duration = duration;
    opacityTrack->timingFunction = linear;
    opacityTrack->fillMode = kCAFillModeForwards;
    opacityTrack->isRemovedOnCompletion = false;
    layer->addAnimation(opacityTrack, WorkspaceRestoreIrisKeyframes::opacityAnimationKey);
    CATransaction::commit();
    return true;
}

} // namespace Workspace
