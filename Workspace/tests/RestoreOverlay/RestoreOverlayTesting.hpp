/*
 * Builds the values the restore overlay's tests feed to layout, icons and views: rows of windows,
 * an activity around them, and results with issues. A row fills itself with pending windows, and
 * finished rows go into an activity's progress. Rows, windows and activities get a fresh UUID on
 * every call, so equal arguments still give different identities and a test has to keep what it
 * built to find it again.
 */
#pragma once

#include "Workspace/Restore/WorkspaceRestoreActivity.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Progress rows and activities for the restore overlay's tests.
namespace RestoreOverlayTesting {

using Binding = Workspace::WorkspaceRestoreProgress::Binding;
using Window = Workspace::WorkspaceRestoreProgress::Window;
using BindingPhase = Workspace::WorkspaceRestoreProgress::BindingPhase;
using WindowPhase = Workspace::WorkspaceRestoreProgress::WindowPhase;
using Phase = Workspace::WorkspaceRestoreProgress::Phase;

// An empty entryOrder stands for a window whose restore has not begun; the layout and icon tests
// set one to turn a waiting window into a started one.
inline Window overlayWindow(std::string app, WindowPhase phase = WindowPhase::pending,
                            std::optional<std::int64_t> entryOrder = std::nullopt) {
    Window window;
    window.id = Foundation::UUID();
    window.bundleIdentifier = "com.example." + app;
    window.appName = app;
    window.phase = phase;
    window.entryOrder = entryOrder;
    return window;
}

// A row of `count` pending windows of distinct applications.
inline Binding overlayRow(std::size_t count, std::string display = "display-1",
                          BindingPhase phase = BindingPhase::pending, bool started = false,
                          std::optional<std::int64_t> desktopIndex = std::nullopt) {
    Binding row;
    row.id = Foundation::UUID();
    row.displayIdentifier = std::move(display);
    row.desktopIndex = desktopIndex;
    row.phase = phase;
    // Kept apart from the phase: a row can have started while its phase is still pending.
    row.hasStarted = started;
    for (std::size_t index = 0; index < count; ++index) {
        // A count of 3 gives App0, App1 and App2. Two rows repeat these names, so tell windows
        // apart by id.
        row.windows.push_back(overlayWindow("App" + std::to_string(index)));
    }
    return row;
}

inline Workspace::WorkspaceRestoreActivity overlayActivity(std::vector<Binding> rows, Phase phase = Phase::restoring,
                                                           std::string profileName = "Studio") {
    Workspace::WorkspaceRestoreActivity activity;
    activity.id = Foundation::UUID();
    activity.profile.name = std::move(profileName);
    activity.progress->setBindings(std::move(rows));
    activity.progress->setPhase(phase);
    return activity;
}

inline Workspace::WorkspaceRestoreIssue overlayIssue(Workspace::WorkspaceRestoreIssueSeverity severity,
                                                     std::string detail) {
    // Code and outcome are the same whatever the severity; callers vary just severity and detail.
    return Workspace::WorkspaceRestoreIssue(severity, Workspace::WorkspaceRestoreIssueCode::unexpectedFailure,
                                            Workspace::WorkspaceRestoreIssueOutcome::failed, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::move(detail));
}

inline Workspace::WorkspaceRestoreResult overlayResult(Workspace::WorkspaceRestoreResultStatus status,
                                                       std::vector<Workspace::WorkspaceRestoreIssue> issues = {}) {
    Workspace::WorkspaceRestoreResult result;
    result.status = status;
    // Issues hang on a binding, not on the result itself. Without issues the result has no
    // bindings; otherwise one binding carries them all and repeats the result's status.
    if (!issues.empty()) {
        Workspace::WorkspaceRestoreBindingResult binding;
        binding.bindingID = Foundation::UUID();
        binding.status = status;
        binding.issues = std::move(issues);
        result.bindings.push_back(std::move(binding));
    }
    return result;
}

} // namespace RestoreOverlayTesting
