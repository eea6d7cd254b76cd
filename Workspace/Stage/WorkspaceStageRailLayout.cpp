#include "Workspace/Stage/WorkspaceStageRailLayout.hpp"

#include "Utils/Geometry/CGRect+Geometry.hpp"

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace StageRailLayout {

namespace {

double stageRailContainerComponent(double proposed, double screen) {
    const double upper = std::max(screen, 1.0);
    return std::min(upper, std::max(proposed > 0 ? proposed : screen, 1.0));
}

} // namespace

CGSize containerSize(CGSize proposed, CGSize screen) {
    return CGSizeMake(stageRailContainerComponent(proposed.width, screen.width),
                      stageRailContainerComponent(proposed.height, screen.height));
}

double reservedLength(bool vertical, bool hasStash) {
    if (hasStash) {
        return 280;
    }
    return vertical ? 120 : 130;
}

double maximumListLength(bool vertical, double containerLength, bool hasStash) {
    return std::max(containerLength - reservedLength(vertical, hasStash), vertical ? 120.0 : 200.0);
}

std::optional<CGSize> measuredSize(CGSize reported, CGSize screen) {
    const auto usable = [](double value) { return std::isfinite(value) && value > 0; };
    if (!usable(reported.width) || !usable(reported.height)) {
        return std::nullopt;
    }
    return CGSizeMake(std::min(std::max(screen.width, 1.0), std::max(reported.width, 1.0)),
                      std::min(std::max(screen.height, 1.0), std::max(reported.height, 1.0)));
}

CGSize gapOffset(Edge edge, double gap) {
    const double g = usableGap(gap);
    switch (edge) {
    case Edge::left:
        return CGSizeMake(g, 0);
    case Edge::right:
        return CGSizeMake(-g, 0);
    case Edge::top:
        return CGSizeMake(0, g);
    case Edge::bottom:
        return CGSizeMake(0, -g);
    }
    return CGSizeMake(0, 0);
}

CGSize hiddenOffset(Edge edge, double gap, CGSize size, double blurOutset) {
    const double g = usableGap(gap);
    switch (edge) {
    case Edge::left:
        return CGSizeMake(-(g + size.width + blurOutset), 0);
    case Edge::right:
        return CGSizeMake(g + size.width + blurOutset, 0);
    case Edge::top:
        return CGSizeMake(0, -(g + size.height + blurOutset));
    case Edge::bottom:
        return CGSizeMake(0, g + size.height + blurOutset);
    }
    return CGSizeMake(0, 0);
}

CGRect backdropRect(Edge edge, double gap, CGRect strip, double blurOutset) {
    CGRect rect = CGRectInset(CGRectStandardize(strip), -blurOutset, -blurOutset);
    const double beyond = usableGap(gap) + blurOutset;
    switch (edge) {
    case Edge::left:
        rect.origin.x -= beyond;
        rect.size.width += beyond;
        break;
    case Edge::right:
        rect.size.width += beyond;
        break;
    case Edge::top:
        rect.origin.y -= beyond;
        rect.size.height += beyond;
        break;
    case Edge::bottom:
        rect.size.height += beyond;
        break;
    }
    return rect;
}

CGRect railFrame(Edge edge, double gap, CGSize size, CGRect screenFrame, NSEdgeInsets safeAreaInsets) {
    const double g = usableGap(gap);
    const CGRect frame = CGRectStandardize(screenFrame);
    CGPoint origin{};
    switch (edge) {
    case Edge::left:
        origin = CGPointMake(CGRectGetMinX(frame) + g, CGRectGetMidY(frame) - size.height / 2);
        break;
    case Edge::right:
        origin = CGPointMake(CGRectGetMaxX(frame) - g - size.width, CGRectGetMidY(frame) - size.height / 2);
        break;
    case Edge::top:
        origin = CGPointMake(CGRectGetMidX(frame) - size.width / 2,
                             CGRectGetMaxY(frame) - safeAreaInsets.top - g - size.height);
        break;
    case Edge::bottom:
        origin = CGPointMake(CGRectGetMidX(frame) - size.width / 2, CGRectGetMinY(frame) + safeAreaInsets.bottom + g);
        break;
    }
    return Utils::clampedInto(CGRectMake(origin.x, origin.y, size.width, size.height), frame);
}

std::optional<double> wheelScrolledOffset(double deltaX, double deltaY, bool preciseDeltas, double lineScroll,
                                          double clipOriginX, double clipWidth, double documentMinX,
                                          double documentMaxX) {
    if (deltaY == 0 || std::abs(deltaY) < std::abs(deltaX)) {
        return std::nullopt;
    }
    const double maxOffset = documentMaxX - clipWidth;
    if (!(maxOffset > documentMinX)) {
        return std::nullopt;
    }
    const double step = preciseDeltas ? 1 : lineScroll;
    return std::clamp(clipOriginX - deltaY * step, documentMinX, maxOffset);
}

} // namespace StageRailLayout

WorkspaceStageScrollEdgeFade WorkspaceStageScrollEdgeFade::compute(double lead, double trail, double viewportLength,
                                                                   double fadeLength) {
    WorkspaceStageScrollEdgeFade fade;
    if (!std::isfinite(viewportLength) || !std::isfinite(lead) || !std::isfinite(trail) || viewportLength <= 0 ||
        trail <= lead || !(fadeLength > 0)) {
        return fade;
    }
    const double hiddenBefore = -lead;
    const double hiddenAfter = std::max(trail - viewportLength, 0.0);
    const auto strength = [](double hidden) { return hidden - 1 > 0 ? std::min((hidden - 1) / 11, 1.0) : 0.0; };
    fade.startStrength = strength(hiddenBefore);
    fade.endStrength = strength(hiddenAfter);
    const double base = std::min(viewportLength / 3, fadeLength) / viewportLength;
    fade.startFraction = base * fade.startStrength;
    fade.endFraction = base * fade.endStrength;
    return fade;
}

std::vector<WorkspaceStageScrollEdgeFade::Stop> WorkspaceStageScrollEdgeFade::gradientStops() const {
    const double a = startStrength, b = endStrength, c = startFraction, d = endFraction;
    const bool leading = a > 0 && c > 0;
    const bool trailing = b > 0 && d > 0;
    if (!leading && !trailing) {
        return {{1, 0}, {1, 1}};
    }
    std::vector<Stop> stops;
    if (leading) {
        stops.push_back({1 - a, 0});
        stops.push_back({1 - (20.0 / 27.0) * a, c / 3});
        stops.push_back({1 - (7.0 / 27.0) * a, 2 * c / 3});
        stops.push_back({1, c});
    } else {
        stops.push_back({1, 0});
    }
    if (trailing) {
        stops.push_back({1, 1 - d});
        stops.push_back({1 - (7.0 / 27.0) * b, 1 - d + d / 3});
        stops.push_back({1 - (20.0 / 27.0) * b, 1 - d + 2 * d / 3});
        stops.push_back({1 - b, 1});
    } else {
        stops.push_back({1, 1});
    }
    return stops;
}

} // namespace Workspace
