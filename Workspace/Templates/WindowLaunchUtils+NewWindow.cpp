/*
 * Reduces a snapshot of the window list to the windows of one application, judges whether an
 * accessibility element is a window a launch may claim, and runs the command that opens a window.
 * The inventory combines the process facts stored in the snapshot with a live query on each
 * window's order state. The wait compares inventories taken before and after the command, and asks
 * for a rejection reason only once a window has proved to be new.
 */
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Templates/WindowLaunchUtils.hpp"
#include "WindowTools/Accessibility/AXUIElement+Manageable.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

#include <algorithm>

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

// Windows of other applications, or of processes without facts, drop out silently; a window of
// this application adds exactly one line, a rejection or the process it is attributed to.
std::optional<WindowLaunchInventoryEntry> WindowLaunchUtils::inventoryEntry(
    const WindowTools::CGWindowInfo& window, const WindowLaunchCGWindowSnapshot& snapshot,
    std::vector<std::string>& lines) const {
    auto found = snapshot.processMetaByPID.find(window.ownerPID);
    if (found == snapshot.processMetaByPID.end()) {
        return std::nullopt;
    }
    const auto& meta = found->second;
    if (!meta.bundleIdentifiers.contains(bundleIdentifier)) {
        return std::nullopt;
    }
    auto line = "id=" + std::to_string(window.windowNumber) + " pid=" + std::to_string(window.ownerPID);
    // The snapshot also lists windows that are off screen, so the order state is asked for here;
    // any answer but true rejects the window.
    if (WindowTools::SkyLightUtils::isWindowOrderedIn(window.windowNumber) != true) {
        lines.push_back(line + " rejected=notOrderedIn");
        return std::nullopt;
    }
    // The launch date is part of the identity, so a window whose process start is unknown cannot
    // become an entry.
    if (!meta.processLaunchDate) {
        lines.push_back(line + " rejected=missingProcessLaunchDate");
        return std::nullopt;
    }
    // A root of 0, the default, falls back to the owner: owner 812 with root 640 gives 640, with
    // root 0 it gives 812.
    auto applicationPID = meta.rootPID >= 1 ? meta.rootPID : window.ownerPID;
    lines.push_back(line + " appPID=" + std::to_string(applicationPID));
    return WindowLaunchInventoryEntry{{window.windowNumber, window.ownerPID, *meta.processLaunchDate},
                                      applicationPID};
}

WindowLaunchUtils::CandidateInventory WindowLaunchUtils::candidateInventory(
    const WindowLaunchCGWindowSnapshot& snapshot) const {
    CandidateInventory inventory;
    for (const auto& window : snapshot.windows) {
        if (auto entry = inventoryEntry(window, snapshot, inventory.lines)) {
            inventory.entries.push_back(*entry);
        }
    }
    // Sorted as text, the lines stay equal when windows merely change their front-to-back order,
    // so the poll does not log that as a change.
    std::sort(inventory.lines.begin(), inventory.lines.end());
    return inventory;
}

std::optional<std::string> WindowLaunchUtils::rejectionReason(const AXUIElementRef& window) {
    // Limits each accessibility request on this element to one second, so an application that does
    // not answer cannot hold up the checks below for long.
    AXUIElementSetMessagingTimeout(window, 1.0f);
    if (!WindowTools::isManageableWindow(window)) {
        return "notNormalWindow";
    }
    auto subrole = AccessibilityElement::subrole(window);
    if (!subrole) {
        return "notStandardSubrole";
    }
    // A dialog counts only while minimised (a document window some applications present as a dialog).
    bool standard = *subrole == "AXStandardWindow" ||
                    (*subrole == "AXDialog" && AccessibilityElement::isMinimized(window) == true);
    if (!standard) {
        return "notStandardSubrole";
    }
    if (AccessibilityElement::isFullScreen(window) == true) {
        return "fullscreen";
    }
    return std::nullopt;
}

// An empty result means the command named no window and the caller has to look for it; a named
// window is looked up for its owner and the start of that process.
Task<std::optional<WorkspaceLaunchedWindow>> WindowLaunchUtils::operationTask(WindowOperation operation,
                                                                             Foundation::UUID waitID) const {
    auto running = operation();
    auto reported = co_await std::move(running);
    Logger::debug("Workspace restore window command returned", "waitID:", waitID.uuidString(), "bundleID:",
                  bundleIdentifier, "reportedWindowID:", reported);
    if (!reported) {
        co_return std::nullopt;
    }
    Concurrency::checkCancellation();
    for (const auto& record : WindowTools::CGWindowsUtils::windowInfos(std::set<CGWindowID>{*reported})) {
        if (record.windowNumber == *reported) {
            co_return WorkspaceLaunchedWindow{*reported, record.ownerPID,
                                              WindowTools::processStartDate(record.ownerPID),
                                              WorkspaceLaunchedWindow::Source::operation};
        }
    }
    // A reported number that the window list does not know fails the launch instead of falling
    // back to polling.
    throw WorkspaceRestoreError(WorkspaceRestoreError::WindowIDNotFound{*reported, ""});
}

} // namespace Workspace
