#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Restore/WorkspaceRestorePlanner.hpp"
#include "Workspace/Templates/AppTemplate.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string_view>

namespace Workspace {

using RestoreLogText::text;

namespace {

// "2024-05-01 08:30:00 +0000", in UTC.
std::string restoreLogDate(const Foundation::Date& date) {
    const double floored = std::floor(date.timeIntervalSince1970());
    // Four-digit years are written from the day count: a plan describes every window it claims, and the C
    // library's conversion and formatting cost several times as much. Others go through it as before.
    constexpr double yearOneThousand = -30610224000; // 1000-01-01 00:00:00
    constexpr double yearTenThousand = 253402300800; // 10000-01-01 00:00:00
    if (floored >= yearOneThousand && floored < yearTenThousand) {
        const auto seconds = static_cast<long long>(floored);
        const auto days =
            std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds{std::chrono::seconds{seconds}});
        const std::chrono::year_month_day day{days};
        const long long ofDay = seconds - std::chrono::sys_seconds{days}.time_since_epoch().count();
        char buffer[32] = "0000-00-00 00:00:00 +0000";
        const auto put = [&buffer](int at, unsigned value, int width) {
            for (int digit = width - 1; digit >= 0; --digit, value /= 10) {
                buffer[at + digit] = static_cast<char>('0' + value % 10);
            }
        };
        put(0, static_cast<unsigned>(static_cast<int>(day.year())), 4);
        put(5, static_cast<unsigned>(day.month()), 2);
        put(8, static_cast<unsigned>(day.day()), 2);
        put(11, static_cast<unsigned>(ofDay / 3600), 2);
        put(14, static_cast<unsigned>(ofDay / 60 % 60), 2);
        put(17, static_cast<unsigned>(ofDay % 60), 2);
        return buffer;
    }
    auto seconds = static_cast<std::time_t>(floored);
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
    // Written in place: a plan describes every window it claims.
    std::string description;
    description.reserve(384);
    auto add = [&description](std::string_view label, std::string_view value) {
        description += label;
        description += value;
    };
    auto flag = [](bool value) { return std::string_view(value ? "true" : "false"); };
    add("windowID: ", std::to_string(window.windowID));
    add(" pid: ", std::to_string(saved.appInfo.pid));
    add(" launchDate: ", restoreLogOptional(window.processLaunchDate, restoreLogDate));
    add(" bundleID: ", saved.bundleIdentifier());
    add(" title: ", window.title ? std::string_view(*window.title) : std::string_view("unknown"));
    add(" display: ",
        saved.display.name ? std::string_view(*saved.display.name) : std::string_view("unknown"));
    add(" displayID: ", saved.display.displayIdentifier);
    add(" spaceID: ",
        restoreLogOptional(window.spaceID, [](std::uint64_t number) { return std::to_string(number); }));
    add(" spaceUUID: ", window.spaceUUID ? std::string_view(*window.spaceUUID) : std::string_view("unknown"));
    add(" frame: ", text(frame));
    add(" restorable: ", flag(window.isResolvedRegularWindow()));
    add(" minimized: ", flag(saved.isMinimized));
    add(" hidden: ", flag(saved.appHidden));
    add(" fullscreen: ", flag(saved.isFullScreen));
    add(" floating: ", flag(saved.isFloating));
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

void WorkspaceRestorer::recordRestoreWindowStandIn(const AXWindowSnapshot& saved, const AXLiveWindowSnapshot& live,
                                                   WorkspaceRestoreDesktopTask& desktop) {
    auto appName = saved.appName();
    const auto& savedTitle = saved.title.value_or("");
    bool titled = live.title && !live.title->empty();
    auto detail = titled ? Foundation::localizedFormat("The window “%@” of %@ is shown in the place of “%@”.",
                                                       {*live.title, appName, savedTitle})
                         : Foundation::localizedFormat("An untitled window of %@ is shown in the place of “%@”.",
                                                       {appName, savedTitle});
    CoreSupport::Logger::warning("Workspace restore window stands in for another", "restoreID:",
                                 text(currentRestoreID()), "snapshotID:", text(saved.uuid), "savedTitle:", savedTitle,
                                 "windowID:", live.windowID, "title:", live.title.value_or(""));
    WorkspaceRestoreIssue issue(WorkspaceRestoreIssueSeverity::warning, WorkspaceRestoreIssueCode::ambiguousFallback,
                                WorkspaceRestoreIssueOutcome::failed, saved.uuid, live.windowID, appName,
                                desktop.target.display.displayIdentifier, desktop.target.display.displayName(), detail);
    auto& issues = desktop.bindingResult.issues;
    if (std::find(issues.begin(), issues.end(), issue) == issues.end()) {
        issues.push_back(std::move(issue));
    }
}

// MARK: - Saved-window matching

namespace {

// Each coordinate within 2 pt; exactly 2 pt is a move.
bool isFrameInPlace(const CGRect& frame, const CGRect& target) {
    return std::abs(frame.origin.x - target.origin.x) < 2.0 && std::abs(frame.origin.y - target.origin.y) < 2.0 &&
           std::abs(frame.size.width - target.size.width) < 2.0 &&
           std::abs(frame.size.height - target.size.height) < 2.0;
}

// Whether the claimed live window already stands where and as the saved window must.
bool isRestoredWindowInPlace(const AXWindowSnapshot& saved, const AXLiveWindowSnapshot& live, const CGRect& targetFrame,
                             const std::string& targetSpaceUUID, const std::string& targetDisplayIdentifier) {
    const auto& current = live.snapshot;
    bool onTargetDisplay = current.display.displayIdentifier == targetDisplayIdentifier;
    bool onTargetSpace = live.spaceUUID && *live.spaceUUID == targetSpaceUUID;
    if (saved.isFullScreen) {
        return current.isFullScreen && !current.isMinimized && !current.appHidden && onTargetDisplay;
    }
    if (saved.isMinimized || saved.appHidden) {
        return !current.isFullScreen && current.isMinimized == saved.isMinimized &&
               current.appHidden == saved.appHidden && onTargetSpace && onTargetDisplay &&
               isFrameInPlace(current.frame, targetFrame);
    }
    return onTargetSpace && !current.isFullScreen && !current.isMinimized && !current.appHidden &&
           !current.display.displayIdentifier.empty() && onTargetDisplay && isValidWindowFrame(current.frame) &&
           isFrameInPlace(current.frame, targetFrame);
}

// How a missing window is brought up, by its template's new-window operation; none when only reuse is possible.
WorkspaceWindowLaunchMethod restoreLaunchMethod(const std::optional<AppTemplate>& appTemplate) {
    if (!appTemplate) {
        return WorkspaceWindowLaunchMethod::launchApplication();
    }
    const auto& operation = appTemplate->openNewWindowOperation;
    WLOpenNewWindow::Command command;
    switch (operation.kind) {
    case AppTemplateOperation::Kind::shell:
        command.kind = WLOpenNewWindow::Command::Kind::script;
        command.script = WLLaunchApplication::shell(operation.script);
        return WorkspaceWindowLaunchMethod::openNewWindow(command);
    case AppTemplateOperation::Kind::appleScript:
        command.kind = WLOpenNewWindow::Command::Kind::script;
        command.script = WLLaunchApplication::appleScript(operation.script);
        return WorkspaceWindowLaunchMethod::openNewWindow(command);
    case AppTemplateOperation::Kind::commandN:
        command.kind = WLOpenNewWindow::Command::Kind::commandN;
        return WorkspaceWindowLaunchMethod::openNewWindow(command);
    case AppTemplateOperation::Kind::reuseExisting:
        break;
    }
    return WorkspaceWindowLaunchMethod::launchApplication();
}

} // namespace

Concurrency::Task<void> WorkspaceRestorer::matchRestoreDesktopWindows(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                                      std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                                      std::shared_ptr<WorkspaceRestoreSession> session) {
    if (!desktop->binding || !desktop->resolution) {
        co_return;
    }
    const auto& binding = *desktop->binding;
    const auto& resolution = *desktop->resolution;
    const auto& targetSpaceUUID = resolution.targetSpaceUUID;
    const auto& targetDisplayIdentifier = resolution.targetDisplay.displayIdentifier;
    const auto& displaySnapshot = display->target.display;
    const auto& planningWindows = session->planningWindows;

    if (desktop->target.isFullScreen) {
        desktop->result.requiresTargetSpaceWindowCountChange = false;
        desktop->requiresLayoutRestore = false;
    } else {
        bool countsMatch = WorkspaceRestorePlanner::windowCountsMatch(binding, targetSpaceUUID, planningWindows);
        desktop->result.requiresTargetSpaceWindowCountChange = !countsMatch;
        desktop->requiresLayoutRestore = !countsMatch;
    }

    std::vector<std::string> bundleIdentifiers;
    std::vector<std::string> windowBundles;
    for (const auto& window : binding.windows) {
        windowBundles.push_back(window.bundleIdentifier());
        if (std::find(bundleIdentifiers.begin(), bundleIdentifiers.end(), windowBundles.back()) ==
            bundleIdentifiers.end()) {
            bundleIdentifiers.push_back(windowBundles.back());
        }
    }
    std::string derived;
    for (const auto& bundleIdentifier : bundleIdentifiers) {
        // Asked only for a window no live window was claimed for: most plans claim every window.
        std::optional<bool> hasLiveWindow;
        auto applicationHasLiveWindow = [&] {
            if (!hasLiveWindow) {
                hasLiveWindow = std::any_of(planningWindows.begin(), planningWindows.end(), [&](const auto& live) {
                    return live.snapshot.bundleIdentifier(derived) == bundleIdentifier;
                });
            }
            return *hasLiveWindow;
        };
        std::vector<WorkspacePlannedWindowAction> group;
        auto members = std::count(windowBundles.begin(), windowBundles.end(), bundleIdentifier);
        group.reserve(static_cast<std::size_t>(members));
        for (std::size_t position = 0; position < binding.windows.size(); ++position) {
            if (windowBundles[position] != bundleIdentifier) {
                continue;
            }
            const auto& window = binding.windows[position];
            Concurrency::checkCancellation();
            if (!isValidWindowFrame(window.frame)) {
                recordRestoreWindowWarning(
                    WorkspaceRestoreError(WorkspaceRestoreError::InvalidSnapshotFrame{window.uuid, ""}), window.uuid,
                    *desktop, *session);
                continue;
            }
            if (bundleIdentifier.empty()) {
                recordRestoreWindowWarning(
                    WorkspaceRestoreError(WorkspaceRestoreError::MissingBundleIdentifier{window.uuid, window.appName()}),
                    window.uuid, *desktop, *session);
                continue;
            }

            const AXLiveWindowSnapshot* live = nullptr;
            auto claim = session->windowClaims.find(window.uuid);
            if (claim != session->windowClaims.end()) {
                auto found = std::find_if(planningWindows.begin(), planningWindows.end(), [&](const auto& candidate) {
                    return candidate.windowID == claim->second.claim.windowID;
                });
                live = found == planningWindows.end() ? nullptr : &*found;
            }

            if (live) {
                auto action = claim->second.action;
                auto plan = WorkspaceRestorePlanner::restorePlan(window, live->windowID, binding,
                                                                 resolution.targetDisplay, action);
                plan.requiresWindowMove = !isRestoredWindowInPlace(window, *live, plan.targetFrame, targetSpaceUUID,
                                                                   targetDisplayIdentifier);
                bool stateDiffers = !window.isFullScreen && !window.isMinimized && !window.appHidden &&
                                    (live->snapshot.isFloating != window.isFloating ||
                                     live->snapshot.isFilledScreen != window.isFilledScreen);
                desktop->requiresLayoutRestore = desktop->requiresLayoutRestore || plan.requiresWindowMove || stateDiffers;
                // The registry's window is the saved one, whatever it shows now; one found otherwise under another
                // title stands in for it, and the outcome says so.
                if (action != WorkspaceRestoreAction::sameWindowID && window.title && !window.title->empty() &&
                    live->title != window.title) {
                    recordRestoreWindowStandIn(window, *live, *desktop);
                }
                group.push_back(WorkspacePlannedWindowAction::existing(std::move(plan), *live));
                CoreSupport::Logger::debug("Workspace restore action planned", "restoreID:", text(currentRestoreID()),
                                           "snapshotID:", text(window.uuid), "bundleID:", bundleIdentifier, "action:",
                                           "existing", "matchAction:", text(action), "windowID:", live->windowID,
                                           "targetDisplay:", displaySnapshot.displayIdentifier, "targetSpaceUUID:",
                                           targetSpaceUUID);
                continue;
            }

            auto appTemplate = window.appTemplate();
            bool reusesOnly = !appTemplate ||
                              appTemplate->openNewWindowOperation.kind == AppTemplateOperation::Kind::reuseExisting;
            if (reusesOnly && applicationHasLiveWindow()) {
                recordRestoreWindowWarning(
                    WorkspaceRestoreError(WorkspaceRestoreError::BundleWindowNotFound{bundleIdentifier, "", ""}),
                    window.uuid, *desktop, *session);
                continue;
            }
            if (session->profile.launchMissingWindows) {
                desktop->requiresLayoutRestore = true;
                auto method = restoreLaunchMethod(appTemplate);
                CoreSupport::Logger::debug("Workspace restore action planned", "restoreID:", text(currentRestoreID()),
                                           "snapshotID:", text(window.uuid), "bundleID:", bundleIdentifier, "action:",
                                           method.description(), "reason:", "no planning claim", "targetDisplay:",
                                           displaySnapshot.displayIdentifier, "targetSpaceUUID:", targetSpaceUUID);
                group.push_back(WorkspacePlannedWindowAction::launch(window, std::move(method)));
                continue;
            }

            // Left out by the profile's setting: not a failure of the desktop.
            WorkspaceRestoreIssue issue(
                WorkspaceRestoreIssueSeverity::success, WorkspaceRestoreIssueCode::newWindowNotAllowed,
                WorkspaceRestoreIssueOutcome::failed, window.uuid, std::nullopt, window.appName(),
                displaySnapshot.displayIdentifier, displaySnapshot.displayName(),
                Foundation::localizedString("The saved window was not opened because opening missing windows is disabled."));
            auto& issues = desktop->bindingResult.issues;
            if (std::find(issues.begin(), issues.end(), issue) == issues.end()) {
                issues.push_back(issue);
            }
            desktop->allowedMissingSnapshotIDs.insert(window.uuid);
            session->progress->updateWindowPhase(window.uuid, binding.id, WorkspaceRestoreProgress::WindowPhase::success,
                                                 WorkspaceRestoreIssueCode::newWindowNotAllowed);
            CoreSupport::Logger::debug("Workspace restore action omitted", "restoreID:", text(currentRestoreID()),
                                       "snapshotID:", text(window.uuid), "bundleID:", bundleIdentifier, "reason:",
                                       "no planning claim and launchMissingWindows disabled", "allowed:", true);
        }
        desktop->windowActions.push_back(std::move(group));
    }
}

} // namespace Workspace
