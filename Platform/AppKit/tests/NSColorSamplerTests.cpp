/*
 * Runs the colour sampler against a simulated machine, where the test plays the user by picking a
 * colour or cancelling. Showing the sampler opens a session, the pick or cancel ends it, and the
 * answer then waits on the main queue. A test therefore has to drain that queue before it can
 * expect a handler to have run. Handlers share their answer list with the test, which also lets it
 * count who still holds the list.
 */
#include "Platform/AppKit/NSColorSampler.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace NSColorSamplerTests {

using Answers = std::vector<std::optional<NSColor>>;

class NSColorSamplerTest : public ::testing::Test {
protected:
    // The comma expression drains the queue before the machine is made, so work left over from an
    // earlier test can't reach this one. The machine is declared ahead of its installation because
    // members are destroyed in reverse order.
    NSColorSamplerTest()
        : machine((Concurrency::MainActor::shared().drain(), Simulator::Machine::make())),
          installation(machine) {}
    // Runs before the members are destroyed, so work still queued finds the machine in place.
    ~NSColorSamplerTest() override { Concurrency::MainActor::shared().drain(); }

    NSColorSampler::SelectionHandler recordInto(std::shared_ptr<Answers> answers) {
        return [answers](std::optional<NSColor> color) { answers->push_back(color); };
    }

    std::shared_ptr<Simulator::Machine> machine;
    Simulator::Machine::Installation installation;
};

TEST_F(NSColorSamplerTest, AnswersOnTheMainQueueWithThePickedColourOrNone) {
    auto answers = std::make_shared<Answers>();
    NSColorSampler sampler;
    EXPECT_FALSE(machine->colorSampling().cancel()); // nothing open
    sampler.showSamplerWithSelectionHandler(recordInto(answers));
    ASSERT_TRUE(machine->colorSampling().pick({1, 0.5, 0, 1}));
    EXPECT_TRUE(answers->empty());
    Concurrency::MainActor::shared().drain();
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(answers->front(), NSColor::colorWithSRGBRed(1, 0.5, 0, 1));

    sampler.showSamplerWithSelectionHandler(recordInto(answers));
    ASSERT_TRUE(machine->colorSampling().cancel());
    Concurrency::MainActor::shared().drain();
    ASSERT_EQ(answers->size(), 2u);
    EXPECT_EQ(answers->back(), std::nullopt);
    // Each session is answered once.
    EXPECT_FALSE(machine->colorSampling().pick({0, 0, 0, 1}));
}

TEST_F(NSColorSamplerTest, ASecondShowingEndsTheFirstWithNone) {
    auto first = std::make_shared<Answers>();
    auto second = std::make_shared<Answers>();
    NSColorSampler sampler;
    sampler.showSamplerWithSelectionHandler(recordInto(first));
    sampler.showSamplerWithSelectionHandler(recordInto(second));
    machine->colorSampling().pick({0, 0, 1, 1});
    // One drain must deliver both answers, and the picked blue may reach the second handler only.
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(*first, Answers{std::nullopt});
    EXPECT_EQ(*second, Answers{NSColor::colorWithSRGBRed(0, 0, 1, 1)});
}

TEST_F(NSColorSamplerTest, ASamplerThatGoesTakesItsHandlerWithIt) {
    auto answers = std::make_shared<Answers>();
    auto sampler = std::make_unique<NSColorSampler>();
    sampler->showSamplerWithSelectionHandler(recordInto(answers));
    sampler.reset();
    EXPECT_FALSE(machine->colorSampling().isOpen());
    EXPECT_EQ(answers.use_count(), 1); // the handler is gone too

    // Answered, then gone before the main queue ran.
    sampler = std::make_unique<NSColorSampler>();
    sampler->showSamplerWithSelectionHandler(recordInto(answers));
    machine->colorSampling().pick({0, 0, 1, 1});
    // The answer is already queued here, so destroying the sampler has to stop a delivery on its
    // way as well as an open session.
    sampler.reset();
    Concurrency::MainActor::shared().drain();
    EXPECT_TRUE(answers->empty());
}

} // namespace NSColorSamplerTests
