#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Utils/Observation/ObservationPublisher.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ObservationPublisherTests {

using namespace Concurrency;

namespace {
struct ViewModel {
    Observation::ObservationRegistrar registrar;
    Observation::Observed<int> selection{registrar, 1};
};

// Records values and lets a test decide the demand and cancel from inside a delivery.
struct RecordingSubscriber final : Combine::Subscriber<int> {
    std::vector<int> values;
    std::shared_ptr<Combine::Subscription> subscription;
    bool completed = false;
    void receive(std::shared_ptr<Combine::Subscription> s) override { subscription = std::move(s); }
    Combine::Demand receive(const int& value) override {
        values.push_back(value);
        return Combine::Demand::none();
    }
    void receive(Combine::Completion) override { completed = true; }
};
} // namespace

TEST(ObservationPublisher, FirstValueOnRequestThenOneDeliveryPerMainQueueTurn) {
    TestRuntime::run([]() -> Task<void> {
        auto model = std::make_shared<ViewModel>();
        auto subscriber = std::make_shared<RecordingSubscriber>();
        Utils::publisher(model, [](const ViewModel& m) { return m.selection.get(); }).subscribe(subscriber);
        EXPECT_TRUE(subscriber->values.empty());
        subscriber->subscription->request(Combine::Demand::none());
        EXPECT_EQ(subscriber->values, (std::vector<int>{1}));
        subscriber->subscription->request(Combine::Demand::max(1));
        EXPECT_EQ(subscriber->values, (std::vector<int>{1}));

        model->selection = 2;
        model->selection = 3;
        model->selection = 4;
        co_await yield();
        EXPECT_EQ(subscriber->values, (std::vector<int>{1, 4}));
        model->selection = 4; // equal values are delivered too
        co_await yield();
        EXPECT_EQ(subscriber->values, (std::vector<int>{1, 4, 4}));
        subscriber->subscription->cancel(); // subscriber and subscription hold each other until then
    });
}

TEST(ObservationPublisher, GoneObjectOrCancellationDeliversNothingMore) {
    TestRuntime::run([]() -> Task<void> {
        auto model = std::make_shared<ViewModel>();
        auto subscriber = std::make_shared<RecordingSubscriber>();
        {
            Utils::ObservationPublisher<ViewModel, int> publisher(model, [](const ViewModel& m) { return m.selection.get(); });
            publisher.subscribe(subscriber);
        }
        subscriber->subscription->request(Combine::Demand::unlimited());
        model->selection = 2;
        model.reset(); // the pending main-queue re-read finds it gone
        co_await yield();
        EXPECT_EQ(subscriber->values, (std::vector<int>{1}));
        EXPECT_FALSE(subscriber->completed);
        subscriber->subscription.reset();

        auto other = std::make_shared<ViewModel>();
        auto cancelled = std::make_shared<RecordingSubscriber>();
        Utils::publisher(other, [](const ViewModel& m) { return m.selection.get(); }).subscribe(cancelled);
        cancelled->subscription->request(Combine::Demand::unlimited());
        other->selection = 9;
        cancelled->subscription->cancel();
        co_await yield();
        other->selection = 10;
        co_await yield();
        EXPECT_EQ(cancelled->values, (std::vector<int>{1}));
    });
}

} // namespace ObservationPublisherTests
