/*
 * Checks the preview rail's model in two respects: a write notifies observers only when it changes
 * the value, and actions go to a handler that the model does not keep alive. For the first, a step
 * reads the fields under observation tracking, then writes one and looks at the count. For the
 * second, the handler records its calls as strings, so their order and target are compared at
 * once. A selection is looked up in the store before it reaches the handler.
 */
#include "Workspace/Stage/WorkspaceStagePreviewRailViewModel.hpp"
#include "Workspace/tests/WorkspaceStoreTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace WorkspaceStagePreviewRailViewModelTests {

using namespace Workspace;
using namespace WorkspaceTesting;

// A selection is recorded by name, not by id, which tells two profiles with the same id apart.
struct RecordingHandler final : WorkspaceStagePreviewRailActionHandling {
    void didSelectProfile(const WorkspaceProfile& profile) override { calls.push_back("select " + profile.name); }
    void didRequestStash() override { calls.push_back("stash"); }
    void didRequestResumeStash() override { calls.push_back("resume"); }
    void didRequestCreateWorkspace() override { calls.push_back("create"); }
    std::vector<std::string> calls;
};

// Counts the notifications that one tracked read of the model's fields receives.
// The count outlives the counter: a tracking that never fired stays armed.
struct ChangeCounter {
    explicit ChangeCounter(const std::function<void()>& read) {
        // The member initialiser of changes runs before this body, so the closure copies a pointer
        // that is already set.
        Observation::withObservationTracking(read, [count = changes] { ++*count; });
    }
    std::shared_ptr<int> changes = std::make_shared<int>(0);
};

class WorkspaceStagePreviewRailViewModelTest : public StoreTest {};

TEST_F(WorkspaceStagePreviewRailViewModelTest, WritesNotifyOnlyRealChanges) {
    WorkspaceStagePreviewRailViewModel model(makeStore());
    // The first steps rely on these starting values: "same edge" and "same gap" are silent because
    // the model begins at left and 0.
    EXPECT_EQ(model.edge(), WorkspaceStageConfiguration::Edge::left);
    EXPECT_EQ(model.gap(), 0);
    EXPECT_FALSE(model.railFrame());
    EXPECT_FALSE(model.isVisible());

    struct Step {
        const char* name;
        std::function<void()> write;
        bool notifies;
    };
    // The steps share one model and run in order, so a row's answer depends on the rows before it.
    // Equality decides: −0.0 equals 0 and is silent, while NaN never equals itself and notifies
    // each time. The rectangle at (10, 10) with sides of −10 covers the same area as (0, 0, 10,
    // 10) and counts as equal.
    const std::vector<Step> steps = {
        {"same edge", [&] { model.setEdge(WorkspaceStageConfiguration::Edge::left); }, false},
        {"new edge", [&] { model.setEdge(WorkspaceStageConfiguration::Edge::top); }, true},
        {"same gap", [&] { model.setGap(0); }, false},
        {"negative zero gap", [&] { model.setGap(-0.0); }, false},
        {"new gap", [&] { model.setGap(8); }, true},
        {"NaN gap", [&] { model.setGap(std::nan("")); }, true},
        {"NaN gap again", [&] { model.setGap(std::nan("")); }, true},
        {"frame from none", [&] { model.setRailFrame(CGRectMake(0, 0, 10, 10)); }, true},
        {"equal frame", [&] { model.setRailFrame(CGRectMake(0, 0, 10, 10)); }, false},
        {"same frame unstandardised", [&] { model.setRailFrame(CGRectMake(10, 10, -10, -10)); }, false},
        {"moved frame", [&] { model.setRailFrame(CGRectMake(1, 0, 10, 10)); }, true},
        {"frame to none", [&] { model.setRailFrame(std::nullopt); }, true},
        {"none again", [&] { model.setRailFrame(std::nullopt); }, false},
        {"visible", [&] { model.setIsVisible(true); }, true},
        {"visible again", [&] { model.setIsVisible(true); }, false},
    };
    for (const auto& step : steps) {
        // Each step gets a new tracking, set up before the write, and reads all four fields so
        // that a change to any of them is counted.
        ChangeCounter counter([&] {
            (void)model.edge();
            (void)model.gap();
            (void)model.railFrame();
            (void)model.isVisible();
        });
        step.write();
        EXPECT_EQ(*counter.changes, step.notifies ? 1 : 0) << step.name;
    }
}

TEST_F(WorkspaceStagePreviewRailViewModelTest, SelectHandsTheFirstStoredMatchToTheHandler) {
    auto store = makeStore();
    auto first = emptyProfile("First");
    auto twin = emptyProfile("Twin");
    // Two stored profiles now share an id. The twin is stored after the first, so the lookup has
    // to stop at the first match.
    twin.id = first.id;
    auto other = emptyProfile("Other");
    onTheVirtualClock([&] { store->setProfiles({other, first, twin}, false); });

    auto handler = std::make_shared<RecordingHandler>();
    WorkspaceStagePreviewRailViewModel model(store, handler);
    model.select(first.id);
    // A new id matches no stored profile, and the handler hears nothing of it.
    model.select(Foundation::UUID());
    model.select(other.id);
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"select First", "select Other"}));
}

TEST_F(WorkspaceStagePreviewRailViewModelTest, ActionsReachTheHandlerOnlyWhileItLives) {
    auto store = makeStore();
    auto profile = emptyProfile("Only");
    onTheVirtualClock([&] { store->setProfiles({profile}, false); });
    auto handler = std::make_shared<RecordingHandler>();
    WorkspaceStagePreviewRailViewModel model(store);
    // Set after construction here, while the test above passes the handler to the constructor.
    model.setActionHandler(handler);
    model.stash();
    model.resumeStash();
    model.createWorkspace();
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"stash", "resume", "create"}));

    std::weak_ptr<RecordingHandler> gone = handler;
    // This drops the test's only owning pointer, so the handler dies here unless the model holds
    // one as well.
    handler.reset();
    EXPECT_TRUE(gone.expired()) << "the model must not keep its handler alive";
    // With the handler gone, the same actions must simply do nothing; the profile is still in the
    // store, so its lookup succeeds.
    model.select(profile.id);
    model.stash();
    model.resumeStash();
    model.createWorkspace();
    EXPECT_FALSE(model.actionHandler());
}

} // namespace WorkspaceStagePreviewRailViewModelTests
