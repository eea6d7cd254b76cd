/*
 * Checks when and how often a change handler runs, using a small model with two tracked
 * properties: once per tracking, before the new value is stored, and for enclosing scopes too.
 */
#include "Platform/Observation/ObservationRegistrar.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ObservationTests {

using namespace Observation;

namespace {
struct Model {
    // Must be declared before the properties, which keep a reference to it and are initialised in
    // declaration order.
    ObservationRegistrar registrar;
    Observed<int> count{registrar, 0};
    Observed<std::string> title{registrar, "a"};
};
} // namespace

TEST(ObservationRegistrar, ChangeOfATrackedPropertyCallsTheHandlerOnceBeforeTheChange) {
    Model model;
    std::vector<int> seenInHandler;
    int tracked = withObservationTracking([&] { return model.count.get(); },
                                          [&] { seenInHandler.push_back(model.count.get()); });
    EXPECT_EQ(tracked, 0);
    model.title.set("untracked");
    EXPECT_TRUE(seenInHandler.empty());
    model.count.set(5);
    // The first change already removed the tracking, so this one finds no handler to call.
    model.count.set(6);
    // Once, and before the first change took effect.
    EXPECT_EQ(seenInHandler, (std::vector<int>{0}));
}

TEST(ObservationRegistrar, EqualAssignmentCountsAsAChangeAndScopesNest) {
    Model model;
    int outer = 0;
    int inner = 0;
    withObservationTracking(
        [&] {
            model.title.get();
            withObservationTracking([&] { model.count.get(); }, [&] { ++inner; });
        },
        [&] { ++outer; });
    // The enclosing scope tracks what the nested one read too; each fires once.
    model.count.set(0);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 1);
    model.title.set("a");
    // The outer tracking fired on the change of `count` and left `title` as well, so the count
    // stays at 1.
    EXPECT_EQ(outer, 1);
}

TEST(ObservationRegistrar, DestroyedObjectLeavesNoDanglingTracking) {
    int fired = 0;
    {
        Model model;
        withObservationTracking([&] { model.count.get(); }, [&] { ++fired; });
    }
    EXPECT_EQ(fired, 0);
}

} // namespace ObservationTests
