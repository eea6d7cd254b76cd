#pragma once

#include "Workspace/Stage/WorkspaceStageConfiguration.hpp"

#include "Platform/AppKit/NSEdgeInsets.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <optional>
#include <vector>

namespace Workspace {

// The rail strip's geometry, apart from the widgets that draw it. Points; frames in bottom-left screen
// coordinates, offsets with y growing downwards. A negative gap counts as none.
namespace StageRailLayout {

using Edge = WorkspaceStageConfiguration::Edge;

inline constexpr double cardWidth = 170;
inline constexpr double stripSpacing = 12;
inline constexpr double listPadding = 12;
inline constexpr double stripCornerRadius = 16;
inline constexpr double fadeLength = 40;

inline bool isVertical(Edge edge) { return edge == Edge::left || edge == Edge::right; }
inline double usableGap(double gap) { return gap > 0 ? gap : 0; }

// Per component: min(max(screen, 1), max(proposed if positive else screen, 1)).
CGSize containerSize(CGSize proposed, CGSize screen);
// The room kept along the strip for the "+" button and the stash section.
double reservedLength(bool vertical, bool hasStash);
// The longest the scrolled list may get: the container's length less the reserved room, never below the floor.
double maximumListLength(bool vertical, double containerLength, bool hasStash);

// A reported strip size clamped to the screen; none when a component is not a finite positive number.
std::optional<CGSize> measuredSize(CGSize reported, CGSize screen);

// Moves the strip `gap` away from its edge.
CGSize gapOffset(Edge edge, double gap);
// Pushes the measured strip, its blur included, past its edge.
CGSize hiddenOffset(Edge edge, double gap, CGSize size, double blurOutset);

// The backdrop blur around the strip's rectangle (y downwards): `blurOutset` beyond it on every side and, on the
// edge side, the gap and `blurOutset` more, so it reaches past the screen edge.
CGRect backdropRect(Edge edge, double gap, CGRect strip, double blurOutset);

// The strip's rectangle on the screen, kept inside the screen's frame.
CGRect railFrame(Edge edge, double gap, CGSize size, CGRect screenFrame, NSEdgeInsets safeAreaInsets);

// Where a mostly vertical wheel turn moves a horizontal list: the clip's new x, or none when the turn is left
// alone (mostly horizontal, no vertical motion, nothing to scroll).
std::optional<double> wheelScrolledOffset(double deltaX, double deltaY, bool preciseDeltas, double lineScroll,
                                          double clipOriginX, double clipWidth, double documentMinX,
                                          double documentMaxX);

} // namespace StageRailLayout

// How strongly a scrolled list fades out at each end, and over what share of its length.
struct WorkspaceStageScrollEdgeFade {
    double startStrength = 0;
    double endStrength = 0;
    double startFraction = 0;
    double endFraction = 0;

    struct Stop {
        double opacity = 1;
        double location = 0;
        friend bool operator==(const Stop&, const Stop&) = default;
    };

    // From the content's extent along the axis (its frame in the scroll view's space) and the viewport's length.
    // An end fades once more than 1 pt is hidden beyond it, fully from 12 pt; each fade covers at most a third
    // of the viewport and at most `fadeLength`.
    static WorkspaceStageScrollEdgeFade compute(double lead, double trail, double viewportLength, double fadeLength);

    // The mask's stops from leading (0) to trailing (1), sampled along a smooth step.
    std::vector<Stop> gradientStops() const;

    friend bool operator==(const WorkspaceStageScrollEdgeFade&, const WorkspaceStageScrollEdgeFade&) = default;
};

} // namespace Workspace
