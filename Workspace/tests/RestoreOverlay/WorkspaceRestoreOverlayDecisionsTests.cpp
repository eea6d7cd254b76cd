/*
 * Tests the decisions that show, refresh and dismiss the restore overlay, and the keyframes of its
 * closing iris. The evaluation tests go through a small runner that carries the fingerprint and
 * the presented activity from one call to the next, so the state table is one sequence: moving or
 * removing a step changes what the later ones see. The remaining tests hand fixed inputs to static
 * functions and compare the plans, click handling and geometry that come back.
 */
#include "Workspace/RestoreOverlay/WorkspaceRestoreIrisKeyframes.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayDecisions.hpp"
#include "Workspace/tests/RestoreOverlay/RestoreOverlayTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestoreOverlayDecisionsTests {

using namespace RestoreOverlayTesting;
using Decisions = Workspace::WorkspaceRestoreOverlayDecisions;
using Action = Decisions::Evaluation::Action;
using Status = Workspace::WorkspaceRestoreResultStatus;
using Severity = Workspace::WorkspaceRestoreIssueSeverity;

// One evaluation as the controller runs it: presenting sets the presented activity, a dismissal clears it.
struct EvaluationRun {
    // run() never assigns this, so evaluate() has to update it in place; otherwise a repeated run
    // with nothing changed could not come back as nothing.
    Decisions::Fingerprint fingerprint;
    // Empty while no overlay is up. The last two runs of the state table pass the same empty
    // activity and differ in outcome once this has been cleared.
    std::optional<Foundation::UUID> presented;

    Decisions::Evaluation run(const std::optional<Workspace::WorkspaceRestoreActivity>& activity) {
        const auto evaluation = Decisions::evaluate(fingerprint, presented, activity);
        if (evaluation.action == Action::present) {
            // The activity is dereferenced without a check, so present must come back only from a
            // call that was given one.
            presented = activity->id;
        }
        // Tested after the present branch because one evaluation can do both: a clean finish gives
        // present with thenIris, so the id is set above and cleared here.
        if (evaluation.action == Action::dismissWithFade || evaluation.thenIris) {
            presented.reset();
        }
        return evaluation;
    }
};

TEST(WorkspaceRestoreWindowController, EvaluationStateTable) {
    EvaluationRun overlay;
    auto first = overlayActivity({overlayRow(2)}, Phase::planning);

    // Not yet wanted: nothing is recorded, so it shows once the flag turns true.
    first.progress->setShouldPresentStatus(false);
    // The three values are the action, whether to purge, and thenIris.
    EXPECT_EQ(overlay.run(first), (Decisions::Evaluation{Action::nothing, false, false}));
    EXPECT_FALSE(overlay.fingerprint.observedActivityID);
    first.progress->setShouldPresentStatus(true);
    EXPECT_EQ(overlay.run(first), (Decisions::Evaluation{Action::present, true, false}));

    // An unchanged fingerprint does nothing; a phase change presents again without a purge.
    EXPECT_EQ(overlay.run(first).action, Action::nothing);
    first.progress->setPhase(Phase::restoring);
    EXPECT_EQ(overlay.run(first), (Decisions::Evaluation{Action::present, false, false}));

    // A clean finish dismisses itself with the iris; nothing brings it back.
    first.progress->setPhase(Phase::finished);
    first.progress->setResult(overlayResult(Status::completed));
    EXPECT_EQ(overlay.run(first), (Decisions::Evaluation{Action::present, false, true}));
    // The iris above has already cleared the presented id. A warning would normally keep the
    // overlay up, but arriving this late it must not reopen it.
    first.progress->setResult(overlayResult(Status::warning, {overlayIssue(Severity::warning, "late")}));
    EXPECT_EQ(overlay.run(first).action, Action::nothing);

    // A new activity during or after a dismissal is presented, with a purge.
    auto second = overlayActivity({overlayRow(1)}, Phase::failed);
    EXPECT_EQ(overlay.run(second), (Decisions::Evaluation{Action::present, true, false}));
    // The flag turning false fades it; turning true again does not bring it back.
    second.progress->setShouldPresentStatus(false);
    EXPECT_EQ(overlay.run(second).action, Action::dismissWithFade);
    second.progress->setShouldPresentStatus(true);
    // Unlike the first activity, which had never been shown when its flag turned true, this one
    // was presented and dismissed, so the flag alone is not enough.
    EXPECT_EQ(overlay.run(second).action, Action::nothing);

    // No activity while one is presented: fade; while none is: nothing.
    auto third = overlayActivity({overlayRow(1)}, Phase::restoring);
    EXPECT_EQ(overlay.run(third).action, Action::present);
    EXPECT_EQ(overlay.run(std::nullopt).action, Action::dismissWithFade);
    EXPECT_EQ(overlay.run(std::nullopt).action, Action::nothing);
}

TEST(WorkspaceRestoreWindowController, EndsThatDismissThemselves) {
    struct Case {
        const char* name;
        Phase phase;
        std::optional<Workspace::WorkspaceRestoreResult> result;
        bool iris;
    };
    // A finish without issues and a cancellation close on their own, and a missing result counts
    // as clean. A failure, a warning or an error stays up, as does a phase that is still running.
    const std::vector<Case> cases = {
        {"completed", Phase::finished, overlayResult(Status::completed), true},
        {"cancelled", Phase::cancelled, {}, true},
        {"finished without result", Phase::finished, {}, true},
        {"failed", Phase::failed, {}, false},
        {"warnings", Phase::finished, overlayResult(Status::warning, {overlayIssue(Severity::warning, "w")}), false},
        {"errors", Phase::finished, overlayResult(Status::partiallyCompleted, {overlayIssue(Severity::error, "e")}),
         false},
        {"focusing", Phase::focusing, {}, false},
    };
    for (const auto& c : cases) {
        // A fresh runner makes each activity a first sighting, which shows that even the first
        // evaluation can already ask for the iris.
        EvaluationRun overlay;
        auto activity = overlayActivity({overlayRow(1)}, c.phase);
        activity.progress->setResult(c.result);
        EXPECT_EQ(overlay.run(activity).thenIris, c.iris) << c.name;
    }
}

TEST(WorkspaceRestoreWindowController, DismissalPlansAndClicks) {
    // The plan's flag is set just for true and false in that order. A true second argument gives
    // 0.2 whatever the first one is.
    EXPECT_EQ(Decisions::dismissalPlan(true, false), (Decisions::DismissalPlan{true, 0.8, 0.8}));
    EXPECT_EQ(Decisions::dismissalPlan(true, true), (Decisions::DismissalPlan{false, 0.2, 0.2}));
    EXPECT_EQ(Decisions::dismissalPlan(false, false), (Decisions::DismissalPlan{false, 0.3, 0.3}));
    EXPECT_EQ(Decisions::dismissalPlan(false, true), (Decisions::DismissalPlan{false, 0.2, 0.2}));

    struct ClickCase {
        bool inProgress;
        bool acknowledgement;
        bool released;
        bool ignores;
    };
    // While in progress, clicks pass through once released is true. Afterwards released no longer
    // matters: the panel takes clicks exactly when there is something to acknowledge.
    for (const auto& c : std::vector<ClickCase>{{true, false, false, false},
                                                {true, false, true, true},
                                                {false, false, false, true},
                                                {false, true, false, false},
                                                {false, true, true, false}}) {
        EXPECT_EQ(Decisions::panelIgnoresMouseEvents(c.inProgress, c.acknowledgement, c.released), c.ignores)
            << c.inProgress << c.acknowledgement << c.released;
    }
}

TEST(WorkspaceRestoreWindowController, IrisKeyframesOfA1440By900Display) {
    // The radius is half the diagonal, √(720² + 450²) = 849.06, so the circle reaches the corners.
    // The soft edge is 0.34 of that, 288.68; outer is their sum and the mask side twice outer,
    // hence its doubled tolerance.
    const auto iris = Workspace::WorkspaceRestoreIrisKeyframes::forSize(1440, 900);
    EXPECT_NEAR(iris.radius, 849.06, 0.005);
    EXPECT_NEAR(iris.soft, 288.68, 0.005);
    EXPECT_NEAR(iris.outer, 1137.74, 0.005);
    EXPECT_NEAR(iris.maskSide(), 2275.48, 0.01);
    // Asserted rather than expected, because the checks below index up to 96 and a shorter list
    // would be read out of bounds.
    ASSERT_EQ(iris.keyframes.size(), 97u);

    struct Case {
        std::size_t index;
        std::array<double, 3> alphas;
        std::array<double, 3> locations;
        double opacity;
    };
    // Key 48 is half way, t = 48/96. The soft edge spans 288.68/1137.74 = 0.2537 of the gradient,
    // so with the last stop at 0.5 the first is at 0.2463. The opacity 0.8264 equals (1 -
    // 0.05/0.55)², a fade that begins at 0.45.
    for (const auto& c : std::vector<Case>{{0, {1, 1, 1}, {0, 0, 0}, 1},
                                           {48, {0, 0.45, 1}, {0.2463, 0.3681, 0.5}, 0.8264},
                                           {96, {0, 0.45, 1}, {0.7463, 0.8681, 1}, 0}}) {
        const auto& keyframe = iris.keyframes[c.index];
        for (std::size_t stop = 0; stop < 3; ++stop) {
            EXPECT_NEAR(keyframe.colors[stop].alpha, c.alphas[stop], 1e-9) << c.index << " stop " << stop;
            EXPECT_EQ(keyframe.colors[stop].red, 0);
            EXPECT_NEAR(keyframe.locations[stop], c.locations[stop], 5e-5) << c.index << " stop " << stop;
        }
        EXPECT_NEAR(keyframe.opacity, c.opacity, 5e-5) << c.index;
    }
    // Locations never run backwards, and the layer stays opaque until t = 0.45.
    for (const auto& keyframe : iris.keyframes) {
        EXPECT_LE(keyframe.locations[0], keyframe.locations[1]);
        EXPECT_LE(keyframe.locations[1], keyframe.locations[2]);
    }
    // Key 43 is at t = 43/96 = 0.4479, the last one before 0.45; key 44 is already past it.
    EXPECT_EQ(iris.keyframes[43].opacity, 1.0f);
}

} // namespace WorkspaceRestoreOverlayDecisionsTests
