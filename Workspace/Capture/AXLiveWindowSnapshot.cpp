/*
 * Joins a window-list entry with the recorded form of the same window and answers questions about
 * the pair. The placement checks first need a Space key and then leave the decision to the
 * recorded snapshot. Equality and the hash go through the same seven fields, so a field added to
 * one belongs in the other as well.
 */
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"

#include "Workspace/Store/RecordHashing.hpp"

namespace Workspace {

AXLiveWindowSnapshot AXLiveWindowSnapshot::fromWindowInfo(const WindowTools::CGWindowInfo& windowInfo,
                                                          AXWindowSnapshot snapshot,
                                                          std::optional<std::string> spaceUUID,
                                                          std::optional<std::uint64_t> spaceID,
                                                          std::optional<Foundation::Date> processLaunchDate) {
    // Filled by position, so the order here has to follow the order in which the struct declares
    // its fields.
    return AXLiveWindowSnapshot{windowInfo.windowNumber, windowInfo.bounds,     windowInfo.windowName,
                                std::move(snapshot),     std::move(spaceUUID), spaceID,
                                processLaunchDate};
}

// With no launch date the current time is read at each call, so two calls on one value can give
// different identities; keep the first result if it has to stay the same.
WindowIdentity AXLiveWindowSnapshot::identity() const {
    return WindowIdentity{windowID, snapshot.appInfo.pid, processLaunchDate.value_or(Foundation::Date::now())};
}

// The numeric `spaceID` does not help here: a window with an ID of 5 but no Space key is
// unresolved.
bool AXLiveWindowSnapshot::hasResolvedPlacement() const { return spaceUUID.has_value() && snapshot.hasResolvedPlacement(); }
bool AXLiveWindowSnapshot::isResolvedRegularWindow() const {
    return spaceUUID.has_value() && snapshot.isResolvedRegularWindow();
}
bool AXLiveWindowSnapshot::isVisibleResolvedRegularWindow() const {
    return spaceUUID.has_value() && snapshot.isVisibleResolvedRegularWindow();
}
bool AXLiveWindowSnapshot::isResolvedFullScreenWindow() const {
    return spaceUUID.has_value() && snapshot.isResolvedFullScreenWindow();
}
bool AXLiveWindowSnapshot::isVisibleResolvedFullScreenWindow() const {
    return spaceUUID.has_value() && snapshot.isVisibleResolvedFullScreenWindow();
}

bool operator==(const AXLiveWindowSnapshot& a, const AXLiveWindowSnapshot& b) {
    return a.windowID == b.windowID && CGRectEqualToRect(a.frame, b.frame) && a.title == b.title &&
           a.snapshot == b.snapshot && a.spaceUUID == b.spaceUUID && a.spaceID == b.spaceID &&
           a.processLaunchDate == b.processLaunchDate;
}

} // namespace Workspace

std::size_t std::hash<Workspace::AXLiveWindowSnapshot>::operator()(
    const Workspace::AXLiveWindowSnapshot& snapshot) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(snapshot.windowID);
    // Frames are finite here only by convention; a null frame (infinite origin) still hashes consistently.
    CGRect frame = CGRectIsNull(snapshot.frame) ? CGRectNull : CGRectStandardize(snapshot.frame);
    for (double value : {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}) {
        // -0.0 equals 0.0 but has other bits; writing both as 0.0 keeps equal frames on equal
        // hashes.
        hasher.combine(value == 0 ? 0.0 : value);
    }
    Workspace::combineOptional(hasher, snapshot.title);
    hasher.combine(snapshot.snapshot);
    Workspace::combineOptional(hasher, snapshot.spaceUUID);
    Workspace::combineOptional(hasher, snapshot.spaceID);
    Workspace::combineOptional(hasher, snapshot.processLaunchDate);
    return hasher.finalize();
}
