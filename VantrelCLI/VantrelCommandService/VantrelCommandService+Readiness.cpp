/*
 * Decides whether a resolved command may run now, and says for each command definition whether it
 * is available. The first part throws at the first rule broken, going from the engine's condition
 * through the revision to the windows and desktops involved, so the order of checks fixes which
 * error a client sees. The second part never refuses; it records a reason in the definition it
 * returns. It tests fewer conditions, so a command listed as available can still be refused, for
 * example over a stale revision. Both judge only the state held at resolution and change nothing.
 */
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "VantrelCLI/Model/WireCoding.hpp"

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <algorithm>
#include <unordered_set>

namespace VantrelCLI {
namespace {

// Any one of the four flags makes a window unfit for resizing, framing or layout until it is
// restored.
bool isOrdinary(const CLIWindow& window) {
    return !window.minimized && !window.appHidden && !window.nativeFullscreen && !window.fillScreen;
}

bool isOrdinary(const CLIDesktop& desktop) {
    return !desktop.fullscreen;
}

// Layout work proper: a family operation other than pausing, resuming and focusing a tab.
bool isLayoutOperation(CLIOperation operation) {
    return layoutMode(operation) && !isFlowPauseOrResume(operation) &&
           operation != CLIOperation::flowGroupFocus;
}

// The operations whose windows must already belong to the group they name.
bool isMemberEditing(CLIOperation operation) {
    return operation == CLIOperation::flowGroupRemove || operation == CLIOperation::flowGroupReorder;
}

// Holds canonical forms, so lookups must convert their id the same way or a different spelling
// would be missed.
std::unordered_set<std::string> canonicalSet(const std::vector<std::string>& ids) {
    std::unordered_set<std::string> set;
    for (const auto& id : ids) {
        set.insert(canonicalForm(id));
    }
    return set;
}

CGRect cgRect(const CLIRect& rect) {
    return CGRectMake(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

// Partial overlap with one display is enough: on a display from 0 to 1920, a frame starting at
// 1900 with width 800 passes if it also overlaps vertically. A missing frame fails.
bool liesOnADisplay(const std::optional<CLIRect>& frame, const CLIState& state) {
    return frame && std::any_of(state.displays.begin(), state.displays.end(), [&](const CLIDisplay& display) {
               return CGRectIntersectsRect(cgRect(*frame), cgRect(display.frame));
           });
}

// Because it does not return, code after a check can rely on the condition, such as a desktop
// being present before it is dereferenced.
[[noreturn]] void refuse(std::string code, std::string message,
                         std::optional<std::string> resource = std::nullopt) {
    throw CLIError(std::move(code), std::move(message), std::move(resource));
}

void checkResize(const CLIResolvedCommand& command) {
    const auto& arguments = command.request.arguments;
    // These rules concern only resizes that name an axis or an edge; a resize with neither passes
    // untested here.
    if (!arguments.axis && !arguments.edge) {
        return;
    }
    if (!command.desktop || !isOrdinary(*command.desktop)) {
        refuse("presentation_conflict", "Restore the window to an ordinary desktop before resizing.");
    }
    // A dry run moves nothing, so the desktop need not be active for it. A real run needs an
    // active desktop or leave to activate it.
    if (!command.request.dryRun && !command.desktop->active && !arguments.activateDesktop) {
        refuse("desktop_not_active", "Activate the window's desktop before resizing.");
    }
    if (!std::all_of(command.windows.begin(), command.windows.end(),
                     [](const CLIWindow& window) { return isOrdinary(window); })) {
        refuse("presentation_conflict", "Restore the window before resizing.");
    }
}

// The checks run from the window to the frame to the desktop, so a minimized window with an
// off-screen frame is reported as presentation_conflict.
void checkSetFrame(const CLIResolvedCommand& command, const VantrelCommandService::MutationKey& key) {
    const auto& arguments = command.request.arguments;
    auto extraordinary = std::find_if(command.windows.begin(), command.windows.end(),
                                      [](const CLIWindow& window) { return !isOrdinary(window); });
    if (extraordinary != command.windows.end()) {
        refuse("presentation_conflict", "Restore the window before setting its frame.", extraordinary->id);
    }
    if (!liesOnADisplay(arguments.frame, command.state)) {
        refuse("constraint_unsatisfied", "The frame must intersect a connected display.");
    }
    if (!command.desktop) {
        refuse("not_ready", "The window's desktop is not available.");
    }
    if (!isOrdinary(*command.desktop)) {
        refuse("presentation_conflict", "Exit native fullscreen before setting a frame.");
    }
    // Leave to activate the desktop counts only under the shared key. Under a window key, an
    // inactive desktop is refused even when activateDesktop is set.
    if (!command.request.dryRun && !command.desktop->active &&
        !(key.isShared() && arguments.activateDesktop)) {
        refuse("desktop_not_active", "Activate the window's desktop before setting its frame.");
    }
}

// The command's windows, then those of the unit it is placed relative to, in state order.
std::vector<const CLIWindow*> layoutParticipants(const CLIResolvedCommand& command) {
    std::vector<const CLIWindow*> participants;
    for (const auto& window : command.windows) {
        participants.push_back(&window);
    }
    const auto& relativeTo = command.request.arguments.relativeTo;
    if (!relativeTo) {
        return participants;
    }
    const auto& state = command.state;
    // The reference may name a group or a single window. A group with that id takes precedence and
    // brings in all its members; otherwise the id is compared with the windows. An id that matches
    // neither adds nothing.
    auto group = std::find_if(state.groups.begin(), state.groups.end(), [&](const CLIGroup& candidate) {
        return canonicallyEqual(candidate.id, *relativeTo);
    });
    for (const auto& window : state.windows) {
        bool inUnit = group != state.groups.end() ? listsId(group->windowIds, window.id)
                                                  : canonicallyEqual(window.id, *relativeTo);
        if (inUnit) {
            // A window may enter twice if it is also one of the command's own, which only repeats
            // its test. The pointers refer into the command, which must outlive the list.
            participants.push_back(&window);
        }
    }
    return participants;
}

// Pausing, resuming and focusing a tab are exempt, as they do not place windows. For the rest,
// both the target desktop and each participant must be in an ordinary presentation.
void checkLayout(const CLIResolvedCommand& command) {
    const auto& request = command.request;
    const auto& arguments = request.arguments;
    const auto operation = request.operation;
    if (!isLayoutOperation(operation)) {
        return;
    }
    if (command.desktop) {
        if (!isOrdinary(*command.desktop)) {
            refuse("presentation_conflict", "Native fullscreen Spaces cannot host this layout.");
        }
        // Either activateDesktop or follow lifts the demand for an active desktop, and so does a
        // dry run. The fullscreen rule above has no such exception.
        if (!request.dryRun && !command.desktop->active && !arguments.activateDesktop && !arguments.follow) {
            refuse("desktop_not_active",
                   "Activate the target desktop explicitly before applying its layout.");
        }
    }
    // Runs even without a resolved desktop, and includes the windows placed against, since a
    // hidden or minimized reference blocks the layout too.
    for (const auto* participant : layoutParticipants(command)) {
        if (!isOrdinary(*participant)) {
            refuse("presentation_conflict",
                   "Restore the selected window's presentation before changing its layout.", participant->id);
        }
    }
}

void checkMembership(const CLIResolvedCommand& command) {
    const auto& request = command.request;
    const auto& arguments = request.arguments;
    const auto operation = request.operation;
    const auto& state = command.state;
    // Windows may sit on several desktops; it is enough that the target is among them. Operations
    // that allow participants from other desktops skip this test.
    if (command.desktop && layoutMode(operation) && !isFlowPauseOrResume(operation) &&
        !allowsCrossDesktopParticipants(operation) && !command.windows.empty()) {
        for (const auto& window : command.windows) {
            if (!listsId(window.desktopIds, command.desktop->id)) {
                refuse("cross_desktop_group",
                       "All layout participants must already belong to the target desktop.");
            }
        }
    }
    if (command.group && isMemberEditing(operation) && !command.windows.empty()) {
        for (const auto& window : command.windows) {
            if (!listsId(command.group->windowIds, window.id)) {
                refuse("invalid_argument", "The selected window is not a member of this group.");
            }
        }
    }
    // Order is ignored in the comparison, since the new order is what the command brings. For
    // members A, B and C, the list C, A, B passes and A, B is refused. Without a group the member
    // set is empty, so any window named is refused.
    if (operation == CLIOperation::flowGroupReorder) {
        auto members =
            command.group ? canonicalSet(command.group->windowIds) : std::unordered_set<std::string>();
        if (canonicalSet(arguments.windows) != members) {
            refuse("invalid_argument", "Reorder must supply every current group member exactly once.");
        }
    }
    // Both are optional and an absent one passes. A given one is looked up among the request's
    // windows, not among the current members of a group.
    for (const auto* chosen : {&arguments.active, &arguments.anchor}) {
        if (*chosen && !listsId(arguments.windows, **chosen)) {
            refuse("invalid_argument", "Active and anchor windows must be selected group members.");
        }
    }
    // Only a spec whose unlisted policy is "error" insists on completeness; other values pass here
    // without looking at the windows.
    if (arguments.spec && command.desktop && arguments.spec->unlisted == "error") {
        auto listed = canonicalSet(arguments.spec->layout.allWindowIds());
        for (const auto& window : state.windows) {
            // The participating flag suffices by itself, even for a minimized window. Without it,
            // a window counts only if it is tiled and neither minimized, hidden nor in native
            // fullscreen.
            bool takesPart =
                window.participating || (window.placement == CLIPlacement::tiled && !window.minimized &&
                                         !window.appHidden && !window.nativeFullscreen);
            if (listsId(window.desktopIds, command.desktop->id) && takesPart &&
                !listed.contains(canonicalForm(window.id))) {
                refuse("unlisted_window", "The layout omits a currently participating window.");
            }
        }
    }
}

} // namespace

// Throws the first refusal and returns normally if the command may run. Readiness comes first
// because the later checks judge windows and desktops from an inventory that must be complete.
void VantrelCommandService::checkReadiness(const CLIResolvedCommand& command, const MutationKey& key) {
    const auto& state = command.state;
    const auto& request = command.request;
    const auto operation = request.operation;
    if (!state.ready) {
        refuse("not_ready", "Vantrel's window inventory or selected mode is still initializing.");
    }
    if (state.busy) {
        refuse("busy", "The window engine is handling another operation.");
    }
    // While a restoration is active, a pause or resume would interfere with the suspension it
    // holds, so only those two are turned away here.
    if (state.layoutRestoreActive && isFlowPauseOrResume(operation)) {
        refuse("busy", "Workspace restoration owns the layout suspension.");
    }
    if (state.layoutPaused && !isAllowedWhileFlowPaused(operation)) {
        refuse("busy", "Flow management is paused; resume it before changing layouts or mode.");
    }
    // The request's own revision takes precedence over the one in its spec: with 12 in the
    // request, 9 in the spec and a state at 12, the command passes. With neither given, nothing is
    // compared.
    auto expectedRevision = request.ifRevision;
    if (!expectedRevision && request.arguments.spec) {
        expectedRevision = request.arguments.spec->ifRevision;
    }
    if (expectedRevision && *expectedRevision != state.revision) {
        refuse("revision_conflict", "Window-management state changed; capture a new snapshot.");
    }
    switch (operation) {
    case CLIOperation::resize:
        checkResize(command);
        break;
    // An unresolved desktop passes this case; only a known fullscreen one is refused.
    case CLIOperation::desktopFocus:
        if (command.desktop && !isOrdinary(*command.desktop)) {
            refuse("presentation_conflict", "Desktop focus requires an ordinary desktop.");
        }
        break;
    case CLIOperation::setFrame:
        checkSetFrame(command, key);
        break;
    default:
        break;
    }
    // Presentation is judged before membership, so a fullscreen target desktop gives
    // presentation_conflict even if the windows are not on it.
    checkLayout(command);
    checkMembership(command);
}

// Works on a copy of the row, leaving the shared table untouched, and returns at the first reason
// found. The command supplies the windows to judge by.
CLICommandDefinition VantrelCommandService::commandAvailability(const CLICommandDefinition& row,
                                                                const CLIState& state,
                                                                const CLIResolvedCommand& command) {
    CLICommandDefinition answered = row;
    const auto operation = row.operation;
    answered.requiredMode = layoutMode(operation);
    auto unavailable = [&answered](std::string reason) {
        answered.available = false;
        answered.unavailableReason = std::move(reason);
        return answered;
    };
    // A reason already present in the row stands and makes the command unavailable, even though no
    // check here objected.
    auto availableUnlessRowSaysOtherwise = [&answered] {
        answered.available = !answered.unavailableReason.has_value();
        return answered;
    };
    // Comes before the engine's condition, so a flow command in another mode reports mode_mismatch
    // even while the engine is busy.
    if (answered.requiredMode && *answered.requiredMode != state.mode) {
        return unavailable("mode_mismatch");
    }
    // Read-only operations skip the readiness and busy tests, so they can stay available while the
    // engine is still initializing.
    const bool mutates = !isReadOnly(operation);
    if (mutates) {
        if (!state.ready) {
            return unavailable("not_ready");
        }
        if (state.busy || (state.layoutRestoreActive && isFlowPauseOrResume(operation)) ||
            (state.layoutPaused && !isAllowedWhileFlowPaused(operation))) {
            return unavailable("busy");
        }
    }
    // With no window selected there is no presentation to judge, and this return also keeps
    // front() below from being called on an empty list.
    if (command.windows.empty()) {
        return availableUnlessRowSaysOtherwise();
    }
    // Only the first window is consulted here, while the checks before a real run look at each
    // one.
    const bool firstIsOrdinary = isOrdinary(command.windows.front());
    if (operation == CLIOperation::setFrame && !firstIsOrdinary) {
        return unavailable("presentation_conflict");
    }
    // Layout queries are exempt through the mutates test; pausing, resuming and tab focus are
    // exempt as they are in checkLayout.
    if (mutates && layoutMode(operation) && !isFlowPauseOrResume(operation) &&
        operation != CLIOperation::flowGroupFocus && !firstIsOrdinary) {
        return unavailable("presentation_conflict");
    }
    return availableUnlessRowSaysOtherwise();
}

} // namespace VantrelCLI
