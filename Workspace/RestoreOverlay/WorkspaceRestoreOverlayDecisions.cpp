/*
 * Decides when the overlay appears, changes and goes, without touching a panel. An evaluation
 * compares the activity with the caller's fingerprint, records what it saw and returns an action;
 * the other functions settle how that action plays out on a screen. The fingerprint must be
 * carried from one evaluation to the next, since it alone tells a new activity from a known one.
 */
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayDecisions.hpp"

#include "Workspace/RestoreOverlay/WorkspaceRestoreStatusModel.hpp"

namespace Workspace {

using Decisions = WorkspaceRestoreOverlayDecisions;

Decisions::Evaluation Decisions::evaluate(Fingerprint& fingerprint,
                                          const std::optional<Foundation::UUID>& presentedActivityID,
                                          const std::optional<WorkspaceRestoreActivity>& activity) {
    using Action = Evaluation::Action;
    // The fingerprint is left untouched here, so an activity that comes back after this is still
    // recognised as known.
    if (!activity || !activity->progress->shouldPresentStatus()) {
        return {presentedActivityID ? Action::dismissWithFade : Action::nothing, false, false};
    }
    const auto& progress = *activity->progress;
    const bool sameActivity = fingerprint.observedActivityID == activity->id;
    const auto phase = progress.phase();
    const auto& result = progress.result();
    std::optional<WorkspaceRestoreResultStatus> status;
    std::vector<WorkspaceRestoreIssue> issues;
    if (result) {
        status = result->status;
        issues = result->issues();
    }
    if (sameActivity && fingerprint.observedPhase == phase && fingerprint.observedStatus == status &&
        fingerprint.observedIssues == issues) {
        return {};
    }
    // Recorded before the check below, so a change in a dismissed activity is taken in once.
    fingerprint = Fingerprint{activity->id, phase, status, std::move(issues)};
    // A dismissed activity is never presented again.
    if (sameActivity && presentedActivityID != activity->id) {
        return {};
    }
    Evaluation evaluation{Action::present, !sameActivity, false};
    // A failed restore, or a finished one with errors or warnings, stays up for its Close button.
    evaluation.thenIris = dismissesWithIris(phase) && !requiresAcknowledgement(*activity);
    return evaluation;
}

Decisions::DismissalPlan Decisions::dismissalPlan(bool useIris, bool reduceMotion) {
    // Reduce motion wins over a requested iris.
    if (reduceMotion) {
        return {false, 0.2, 0.2};
    }
    if (useIris) {
        return {true, 0.8, 0.8};
    }
    return {false, 0.3, 0.3};
}

bool Decisions::panelIgnoresMouseEvents(bool isInProgress, bool requiresAcknowledgement, bool lockOutReleased) {
    if (isInProgress) {
        return lockOutReleased;
    }
    return !requiresAcknowledgement;
}

// A screen without windows gets no identifier, so a fallback card there shows the rows of all
// displays.
std::optional<std::string> Decisions::cardDisplayIdentifier(const WorkspaceRestoreActivity& activity,
                                                            const std::string& screen) {
    for (const auto& row : activity.progress->bindings()) {
        if (!row.windows.empty() && row.displayIdentifier == screen) {
            return screen;
        }
    }
    return std::nullopt;
}

bool Decisions::dismissesWithIris(Phase phase) {
    return phase == Phase::finished || phase == Phase::cancelled;
}

Decisions::ProgressSignature Decisions::ProgressSignature::of(const WorkspaceRestoreProgress& progress) {
    return {progress.phase(), progress.displayPhases(), progress.bindings()};
}

} // namespace Workspace
