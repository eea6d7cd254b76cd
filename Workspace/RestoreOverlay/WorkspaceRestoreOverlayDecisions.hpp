#pragma once

#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Restore/WorkspaceRestoreActivity.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// The restore overlay controller's decisions as plain values: what an evaluation of the restorer's state does,
// how a dismissal runs, when a panel lets clicks through.
struct WorkspaceRestoreOverlayDecisions {
    using Phase = WorkspaceRestoreProgress::Phase;

    // What was last taken into account: activity, phase, result status and result issues.
    struct Fingerprint {
        std::optional<Foundation::UUID> observedActivityID;
        std::optional<Phase> observedPhase;
        std::optional<WorkspaceRestoreResultStatus> observedStatus;
        std::vector<WorkspaceRestoreIssue> observedIssues;
        friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
    };

    struct Evaluation {
        enum class Action {
            nothing,
            // Dismiss the presented activity with a fade.
            dismissWithFade,
            // (Re)present the activity: cancel a pending dismissal, bring the panels in line.
            present,
        };
        Action action = Action::nothing;
        // A new activity: the icon cache is purged.
        bool purgesIconCache = false;
        // After presenting, dismiss with the iris at once.
        bool thenIris = false;
        friend bool operator==(const Evaluation&, const Evaluation&) = default;
    };

    struct DismissalPlan {
        // The iris runs on every panel that can take it; the rest fade over `duration`.
        bool iris = false;
        double duration = 0;
        // Until the panels go.
        double delay = 0;
        friend bool operator==(const DismissalPlan&, const DismissalPlan&) = default;
    };

    // Progress without a change for this long lets the panels stop catching clicks.
    static constexpr double stallTimeout = 30;

    // One evaluation of `currentRestore`; updates the fingerprint as the evaluation records it.
    static Evaluation evaluate(Fingerprint& fingerprint, const std::optional<Foundation::UUID>& presentedActivityID,
                               const std::optional<WorkspaceRestoreActivity>& activity);
    static DismissalPlan dismissalPlan(bool useIris, bool reduceMotion);
    // While the restore runs the panels catch clicks, unless the lock-out was released for this run; an ended
    // restore catches them only for its Close button.
    static bool panelIgnoresMouseEvents(bool isInProgress, bool requiresAcknowledgement, bool lockOutReleased);
    // The display a card on `screen` shows: its own when it holds binding rows with windows, else all of them.
    static std::optional<std::string> cardDisplayIdentifier(const WorkspaceRestoreActivity& activity,
                                                            const std::string& screen);
    static bool dismissesWithIris(Phase phase);

    // What counts as progress for the lock-out's stall watch: the phase, the display phases and the rows.
    struct ProgressSignature {
        Phase phase = Phase::idle;
        std::map<std::string, Phase> displayPhases;
        std::vector<WorkspaceRestoreProgress::Binding> bindings;
        friend bool operator==(const ProgressSignature&, const ProgressSignature&) = default;
        static ProgressSignature of(const WorkspaceRestoreProgress& progress);
    };
};

} // namespace Workspace
