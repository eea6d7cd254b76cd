#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

namespace NSColorSamplerTests {

using namespace ViewTestSupport;
using Concurrency::Task;

class NSColorSamplerTest : public ViewTest {};
class NSSharingServicePickerTest : public ViewTest {};

TEST_F(NSColorSamplerTest, AClickAnswersTheColourShownThereAndEscapeCancels) {
    run([&]() -> Task<void> {
        auto sampled = Concurrency::spawn(Concurrency::MainActor::shared(),
                                          []() -> Task<std::optional<NSColor>> { co_return co_await NSColorSampler().sample(); });
        co_await settle();
        // Inside the editor's "Doc" window, which the machine draws in its own colour.
        co_await clickAt(CGPointMake(300, 300));
        auto colour = co_await sampled.value();
        CO_ASSERT_TRUE(colour.has_value());
        auto expected = Simulator::Machine::windowColour(editorWindow("Doc"));
        EXPECT_NEAR(colour->redComponent() * 255, expected[0], 0.5);
        EXPECT_NEAR(colour->greenComponent() * 255, expected[1], 0.5);
        EXPECT_NEAR(colour->blueComponent() * 255, expected[2], 0.5);

        auto cancelled = Concurrency::spawn(Concurrency::MainActor::shared(),
                                            []() -> Task<std::optional<NSColor>> { co_return co_await NSColorSampler().sample(); });
        co_await settle();
        co_await type(NSKeyCode::escape);
        EXPECT_FALSE((co_await cancelled.value()).has_value());
    });
}

TEST_F(NSSharingServicePickerTest, ThePickerOffersItsServicesAsAMenuAndTellsItsDelegate) {
    run([&]() -> Task<void> {
        auto picker = std::make_shared<NSSharingServicePicker>(std::vector<std::string>{"/tmp/layout.json"});
        std::vector<std::optional<std::string>> told;
        picker->didChooseSharingService = [&](std::optional<std::string> service) { told.push_back(service); };
        auto shown = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<std::optional<std::string>> {
            co_return co_await picker->show(CGRectMake(200, 400, 20, 20), nullptr);
        });
        co_await settle();
        co_await type(NSKeyCode::downArrow);
        co_await type(NSKeyCode::downArrow);
        co_await type(NSKeyCode::returnKey);
        EXPECT_EQ(co_await shown.value(), std::optional<std::string>("Mail"));

        NSScriptedPresenter::Installation scripted;
        scripted->answerNextSharingPicker(std::nullopt);
        EXPECT_EQ(co_await picker->show(CGRectMake(200, 400, 20, 20), nullptr), std::nullopt);
        EXPECT_EQ(told, (std::vector<std::optional<std::string>>{"Mail", std::nullopt}));
    });
}

} // namespace NSColorSamplerTests
