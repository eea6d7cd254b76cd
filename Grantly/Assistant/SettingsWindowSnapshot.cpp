/*
 * Finds the System Settings window on screen and expresses its bounds in the bottom-left
 * coordinates of NSScreen. current makes sure the application is in front, chooses its process and
 * hands the window list entry by entry to fromWindowInfo, which drops unsuitable ones and has
 * convertWindowBounds translate the rest. The largest remaining window is the result. Nothing is
 * kept between calls, so each result reflects the screens and windows of that moment.
 */
#include "Grantly/Assistant/SettingsWindowSnapshot.hpp"

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/CoreGraphics/CGDisplay.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"

namespace Grantly {

namespace {

double snapshotArea(CGRect rect) { return rect.size.width * rect.size.height; }

// A missing key or a value that is no number reads as 0, so an entry without a width or height
// later fails the minimum size.
double windowBoundsValue(const CFValue& bounds, const char* key) {
    const auto* value = bounds.valueForKey(key);
    return value ? value->doubleValue().value_or(0) : 0;
}

} // namespace

std::optional<SettingsWindowSnapshot> SettingsWindowSnapshot::current() {
    auto& workspace = NSWorkspace::sharedWorkspace();
    auto front = workspace.frontmostApplication();
    if (!front || front->bundleIdentifier() != std::string(systemSettingsBundleIdentifier)) {
        return std::nullopt;
    }
    auto candidates = NSRunningApplication::runningApplicationsWithBundleIdentifier(std::string(systemSettingsBundleIdentifier));
    if (candidates.empty()) {
        return std::nullopt;
    }
    // Several processes may carry the identifier. The first one allowed to show an interface is
    // taken; if all are prohibited, the first in the list stays chosen.
    auto chosen = candidates.front();
    for (const auto& candidate : candidates) {
        if (candidate->activationPolicy() != NSApplicationActivationPolicy::prohibited) {
            chosen = candidate;
            break;
        }
    }
    // The list holds only windows on screen and runs from front to back, which the tie rule below
    // relies on.
    auto list = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                                           kCGNullWindowID);
    auto count = CFArrayGetCount(list);
    // A negative count ends the search here; a count of 0 skips the loop and also returns nothing.
    if (count < 0) {
        return std::nullopt;
    }
    std::optional<SettingsWindowSnapshot> largest;
    for (CFIndex index = 0; index < count; ++index) {
        const auto* info = CFArrayGetValueAtIndex(list, index);
        if (!info) {
            continue;
        }
        auto snapshot = fromWindowInfo(*info, static_cast<std::int32_t>(chosen->processIdentifier()));
        // The earlier entry (further front) wins a tie.
        if (snapshot && (!largest || snapshotArea(snapshot->frame) > snapshotArea(largest->frame))) {
            largest = snapshot;
        }
    }
    return largest;
}

std::optional<SettingsWindowSnapshot> SettingsWindowSnapshot::fromWindowInfo(const CFValue& info, std::int32_t owner) {
    const auto* pid = info.valueForKey(kCGWindowOwnerPID);
    if (!pid || pid->int32Value() != owner) {
        return std::nullopt;
    }
    const auto* layer = info.valueForKey(kCGWindowLayer);
    if (!layer || layer->int64Value() != 0) {
        return std::nullopt;
    }
    const auto* bounds = info.valueForKey(kCGWindowBounds);
    if (!bounds || !bounds->getIf<CFValue::Dictionary>()) {
        return std::nullopt;
    }
    CGRect rect = CGRectMake(windowBoundsValue(*bounds, "X"), windowBoundsValue(*bounds, "Y"),
                             windowBoundsValue(*bounds, "Width"), windowBoundsValue(*bounds, "Height"));
    auto converted = convertWindowBounds(rect);
    // Written as a negated "greater than" so that a size that is not a number fails too. A window
    // exactly 320 wide or 240 high is also refused.
    if (!(converted.frame.size.width > minimumWidth) || !(converted.frame.size.height > minimumHeight)) {
        return std::nullopt;
    }
    return SettingsWindowSnapshot{owner, converted.frame, converted.visibleFrame};
}

// Compares the bounds with CGDisplayBounds, since both use the top-left origin, and then carries
// the window's offset within the best display over to the matching NSScreen.
SettingsWindowSnapshot::Converted SettingsWindowSnapshot::convertWindowBounds(CGRect bounds) {
    struct Candidate {
        CGRect screenFrame;
        CGRect visibleFrame;
        CGRect displayBounds;
        double overlap;
    };
    std::optional<Candidate> best;
    for (const auto& screen : NSScreen::screens()) {
        auto description = screen->deviceDescription();
        auto number = description.find("NSScreenNumber");
        // A screen without a display number cannot be paired with display bounds, so it is passed
        // over.
        if (number == description.end()) {
            continue;
        }
        auto display = number->second.uint32Value();
        if (!display) {
            continue;
        }
        CGRect displayBounds = CGDisplayBounds(*display);
        if (!CGRectIntersectsRect(displayBounds, bounds)) {
            continue;
        }
        double overlap = snapshotArea(CGRectIntersection(displayBounds, bounds));
        // The strict comparison keeps the earlier screen when a window overlaps two displays
        // equally.
        if (!best || overlap > best->overlap) {
            best = Candidate{screen->frame(), screen->visibleFrame(), displayBounds, overlap};
        }
    }
    if (best) {
        // The y axis flips, so the offset is taken from the screen's top edge, and the height is
        // subtracted to reach the window's bottom. On a 1440 by 900 screen at the origin, a window
        // at (100, 50) sized 800 by 600 gets x = 100 and y = 900 - 50 - 600 = 250.
        CGRect frame = CGRectMake(CGRectGetMinX(best->screenFrame) + (CGRectGetMinX(bounds) - CGRectGetMinX(best->displayBounds)),
                                  CGRectGetMaxY(best->screenFrame) - (CGRectGetMinY(bounds) - CGRectGetMinY(best->displayBounds)) -
                                      bounds.size.height,
                                  bounds.size.width, bounds.size.height);
        return {frame, best->visibleFrame};
    }
    // When no display overlaps the window, the bounds are returned unconverted with the main
    // screen's visible frame, or without a main screen with a rectangle of the window's own size
    // at the origin.
    auto main = NSScreen::mainScreen();
    return {bounds, main ? main->visibleFrame() : CGRectMake(0, 0, bounds.size.width, bounds.size.height)};
}

} // namespace Grantly
