/*
 * Compares, stores and hashes restore plans. Equality and hash have to agree, and the frame makes
 * that delicate: equality treats rectangles as areas, so the hash first brings the frame to one
 * standard form. Encoding writes the fields under fixed keys, and decoding insists on the first
 * six while giving the later flags a default. A new field has to be added by hand in all four
 * functions.
 */
#include "Workspace/Restore/WorkspaceRestorePlan.hpp"

#include "Platform/CoreGraphics/Types/CGGeometryCoding.hpp"
#include "WindowTools/Support/Hasher.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace Workspace {

// Written out, not defaulted, because the frame needs CGRectEqualToRect. A rectangle at (10, 10)
// with size (-4, 6) equals one at (6, 10) with size (4, 6), though their members differ.
bool operator==(const WorkspaceRestorePlan& a, const WorkspaceRestorePlan& b) {
    return a.snapshotUUID == b.snapshotUUID && a.liveWindowID == b.liveWindowID &&
           a.targetDisplayIdentifier == b.targetDisplayIdentifier && CGRectEqualToRect(a.targetFrame, b.targetFrame) &&
           a.action == b.action && a.usedFallback == b.usedFallback && a.isFloating == b.isFloating &&
           a.isFilledScreen == b.isFilledScreen && a.isMinimized == b.isMinimized && a.isFullScreen == b.isFullScreen &&
           a.appHidden == b.appHidden && a.restoresWindowState == b.restoresWindowState &&
           a.requiresWindowMove == b.requiresWindowMove;
}

void to_json(nlohmann::json& json, const WorkspaceRestorePlan& plan) {
    CodingSupport::KeyedEncodingContainer container(json);
    // The key names must stay the same as in from_json, or plans already stored would lose the
    // field or fail to load.
    container.encodeForAlternativeKeys(plan.snapshotUUID, {"snapshotUUID"});
    container.encodeForAlternativeKeys(plan.liveWindowID, {"liveWindowID"});
    container.encodeForAlternativeKeys(plan.targetDisplayIdentifier, {"targetDisplayIdentifier"});
    container.encodeForAlternativeKeys(plan.targetFrame, {"targetFrame"});
    container.encodeForAlternativeKeys(plan.action, {"action"});
    container.encodeForAlternativeKeys(plan.usedFallback, {"usedFallback"});
    container.encodeForAlternativeKeys(plan.isFloating, {"isFloating"});
    container.encodeForAlternativeKeys(plan.isFilledScreen, {"isFilledScreen"});
    container.encodeForAlternativeKeys(plan.isMinimized, {"isMinimized"});
    container.encodeForAlternativeKeys(plan.isFullScreen, {"isFullScreen"});
    container.encodeForAlternativeKeys(plan.appHidden, {"appHidden"});
    container.encodeForAlternativeKeys(plan.restoresWindowState, {"restoresWindowState"});
    container.encodeForAlternativeKeys(plan.requiresWindowMove, {"requiresWindowMove"});
}

// Fills the plan field by field. If a required value throws, the fields before it are already
// overwritten, so a plan should not be used after a failed read.
void from_json(const nlohmann::json& json, WorkspaceRestorePlan& plan) {
    CodingSupport::KeyedDecodingContainer container(json);
    plan.snapshotUUID = container.decodeForAlternativeKeys<Foundation::UUID>({"snapshotUUID"});
    plan.liveWindowID = container.decodeForAlternativeKeys<CGWindowID>({"liveWindowID"});
    plan.targetDisplayIdentifier = container.decodeForAlternativeKeys<std::string>({"targetDisplayIdentifier"});
    plan.targetFrame = container.decodeForAlternativeKeys<CGRect>({"targetFrame"});
    // Read as plain text, not as the enum, so a text that names no known action neither fails here
    // nor changes when the plan is written again.
    plan.action = container.decodeForAlternativeKeys<std::string>({"action"});
    plan.usedFallback = container.decodeForAlternativeKeys<bool>({"usedFallback"});
    // These fallbacks equal the member defaults in the struct. They are still assigned, so that a
    // flag left from the plan's earlier contents does not survive when the key is missing.
    plan.isFloating = container.decodeForAlternativeKeysOrDefault<bool>({"isFloating"}, false);
    plan.isFilledScreen = container.decodeForAlternativeKeysOrDefault<bool>({"isFilledScreen"}, false);
    plan.isMinimized = container.decodeForAlternativeKeysOrDefault<bool>({"isMinimized"}, false);
    plan.isFullScreen = container.decodeForAlternativeKeysOrDefault<bool>({"isFullScreen"}, false);
    plan.appHidden = container.decodeForAlternativeKeysOrDefault<bool>({"appHidden"}, false);
    plan.restoresWindowState = container.decodeForAlternativeKeysOrDefault<bool>({"restoresWindowState"}, false);
    // The one flag whose fallback is true: reading false by mistake would leave a window where it
    // is, while true at worst moves it needlessly.
    plan.requiresWindowMove = container.decodeForAlternativeKeysOrDefault<bool>({"requiresWindowMove"}, true);
}

} // namespace Workspace

std::size_t std::hash<Workspace::WorkspaceRestorePlan>::operator()(
    const Workspace::WorkspaceRestorePlan& plan) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(plan.snapshotUUID);
    hasher.combine(plan.liveWindowID);
    hasher.combine(plan.targetDisplayIdentifier);
    // Equal frames have one standardised form; -0 and 0 are one number.
    CGRect frame = CGRectStandardize(plan.targetFrame); // a null frame stays the one null rectangle
    // Hashes four plain numbers of the standardised frame. Without the zero test, frames at x = -0
    // and x = 0 would compare equal and yet could hash differently, and an unordered container
    // could then miss one of them.
    for (double number : {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}) {
        hasher.combine(number == 0 ? 0.0 : number);
    }
    hasher.combine(plan.action);
    for (bool flag : {plan.usedFallback, plan.isFloating, plan.isFilledScreen, plan.isMinimized, plan.isFullScreen,
                      plan.appHidden, plan.restoresWindowState, plan.requiresWindowMove}) {
        hasher.combine(flag);
    }
    return hasher.finalize();
}
