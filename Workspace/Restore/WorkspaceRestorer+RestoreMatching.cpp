#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace Workspace {

using RestoreLogText::text;

namespace {

// Shortest decimal form, with at least one fractional digit.
std::string restoreLogNumber(double value) {
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string number(buffer, end);
    if (number.find_first_of(".eE") == std::string::npos && std::isfinite(value)) {
        number += ".0";
    }
    return number;
}

// "2024-05-01 08:30:00 +0000", in UTC.
std::string restoreLogDate(const Foundation::Date& date) {
    auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return buffer;
}

// An optional value as its default text: "nil", or "Optional(value)".
template <class T, class Describe> std::string restoreLogOptional(const std::optional<T>& value, Describe describe) {
    return value ? "Optional(" + describe(*value) + ")" : std::string("nil");
}

const AXWindowSnapshot* savedWindow(const WorkspaceRestoreDesktopTask& desktop, const Foundation::UUID& snapshotUUID) {
    if (!desktop.binding) {
        return nullptr;
    }
    const auto& windows = desktop.binding->windows;
    auto found = std::find_if(windows.begin(), windows.end(),
                              [&](const AXWindowSnapshot& window) { return window.uuid == snapshotUUID; });
    return found == windows.end() ? nullptr : &*found;
}

} // namespace

std::string restoreLogDescription(const AXLiveWindowSnapshot& window) {
    const auto& saved = window.snapshot;
    const CGRect& frame = saved.frame;
    std::string description = "windowID: " + std::to_string(window.windowID);
    description += " pid: " + std::to_string(saved.appInfo.pid);
    description += " launchDate: " + restoreLogOptional(window.processLaunchDate, restoreLogDate);
    description += " bundleID: " + saved.bundleIdentifier();
    description += " title: " + window.title.value_or("unknown");
    description += " display: " + saved.display.name.value_or("unknown");
    description += " displayID: " + saved.display.displayIdentifier;
    description += " spaceID: " +
                   restoreLogOptional(window.spaceID, [](std::uint64_t number) { return std::to_string(number); });
    description += " spaceUUID: " + window.spaceUUID.value_or("unknown");
    description += " frame: (" + restoreLogNumber(frame.origin.x) + ", " + restoreLogNumber(frame.origin.y) + ", " +
                   restoreLogNumber(frame.size.width) + ", " + restoreLogNumber(frame.size.height) + ")";
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    description += " restorable: " + flag(window.isResolvedRegularWindow());
    description += " minimized: " + flag(saved.isMinimized);
    description += " hidden: " + flag(saved.appHidden);
    description += " fullscreen: " + flag(saved.isFullScreen);
    description += " floating: " + flag(saved.isFloating);
    return description;
}

void WorkspaceRestorer::recordRestoreWindowWarning(const WorkspaceRestoreError& error,
                                                   const Foundation::UUID& snapshotUUID,
                                                   WorkspaceRestoreDesktopTask& desktop,
                                                   const WorkspaceRestoreSession& session, CoreSupport::LogSite site) {
    const auto* saved = savedWindow(desktop, snapshotUUID);
    auto normalized = WorkspaceRestoreError::normalized(
        error, std::nullopt, saved ? std::optional(*saved) : std::nullopt, desktop.target.display);
    auto liveWindowID = normalized.liveWindowID();
    std::optional<Foundation::UUID> bindingID;
    if (desktop.binding) {
        bindingID = desktop.binding->id;
    }
    std::optional<std::string> targetSpaceUUID;
    std::optional<std::string> resolvedDisplay;
    if (desktop.resolution) {
        targetSpaceUUID = desktop.resolution->targetSpaceUUID;
        resolvedDisplay = desktop.resolution->targetDisplay.displayIdentifier;
    }
    CoreSupport::Logger::warningAt(
        CoreSupport::Logger::items("Workspace restore window warning recorded", "restoreID:", text(currentRestoreID()),
                                   "phase:", text(session.progress->phase()), "desktopID:", text(desktop.target.id),
                                   "bindingID:", text(bindingID), "targetSpaceUUID:", text(targetSpaceUUID),
                                   "display:", text(resolvedDisplay), "snapshotID:", text(snapshotUUID),
                                   "windowID:", liveWindowID, "error:", normalized.description()),
        " ", site);

    std::optional<std::string> appName;
    if (const auto* named = savedWindow(desktop, snapshotUUID)) {
        appName = named->appName();
    }
    WorkspaceRestoreIssue issue(WorkspaceRestoreIssueSeverity::warning, normalized.issueCode(),
                                WorkspaceRestoreIssueOutcome::failed, snapshotUUID, liveWindowID, appName,
                                desktop.target.display.displayIdentifier, desktop.target.display.displayName(),
                                normalized.description());
    auto& issues = desktop.bindingResult.issues;
    if (std::find(issues.begin(), issues.end(), issue) == issues.end()) {
        issues.push_back(issue);
    }
    if (bindingID) {
        session.progress->updateWindowPhase(snapshotUUID, *bindingID, WorkspaceRestoreProgress::WindowPhase::warning,
                                            issue.code, normalized.description());
    }
}

} // namespace Workspace
