#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/TestSupport/InstalledWorld.hpp"
#include "Utils/Events/NSEvent+Publisher.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace NSEventPublisherTests {

using Utils::MonitorScope;

namespace {

// The editor's window on the left, ours on the right; events reach subscribers once the main queue is drained.
class NSEventPublisherTest : public TestSupport::InstalledWorld {
protected:
    NSEventPublisherTest() : InstalledWorld(TestSupport::editorWorld) {
        machine->createWindow(machine->hostPID(), Simulator::WindowSpec::titled("Ours", CGRectMake(800, 100, 400, 400)));
    }

    void clickOurs() { clickAt(900, 200); }
    void clickTheEditors() { clickAt(200, 200); }
};

// Asks for `demand` once and answers every value with no further demand.
class StingySubscriber final : public Combine::Subscriber<Utils::EventOutput> {
public:
    explicit StingySubscriber(std::optional<Combine::Demand> demand) : demand_(demand) {}
    void receive(std::shared_ptr<Combine::Subscription> subscription) override {
        subscription_ = subscription;
        if (demand_) {
            subscription->request(*demand_);
        }
    }
    Combine::Demand receive(const Utils::EventOutput& event) override {
        types.push_back(event->type());
        return Combine::Demand::none();
    }
    void receive(Combine::Completion) override {}

    std::vector<NSEventType> types;
    std::shared_ptr<Combine::Subscription> subscription_;

private:
    std::optional<Combine::Demand> demand_;
};

} // namespace

TEST_F(NSEventPublisherTest, AllScopeHearsClicksInThisAndInOtherApplications) {
    std::vector<NSEventType> heard;
    auto subscription = Utils::publisher(MonitorScope::all, NSEventMaskLeftMouseDown | NSEventMaskRightMouseDown)
                            .sink([&](const Utils::EventOutput& event) { heard.push_back(event->type()); });
    clickOurs();
    clickTheEditors();
    machine->input().pressMouseButton(1);
    machine->input().releaseMouseButton(1);
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(heard, (std::vector<NSEventType>{NSEventTypeLeftMouseDown, NSEventTypeLeftMouseDown,
                                               NSEventTypeRightMouseDown}));
}

TEST_F(NSEventPublisherTest, ScopesSeparateOurEventsFromOthers) {
    int local = 0;
    int global = 0;
    auto localSubscription = Utils::publisher(MonitorScope::local, NSEventMaskLeftMouseDown)
                                 .sink([&](const Utils::EventOutput&) { ++local; });
    auto globalSubscription = Utils::publisher(MonitorScope::global, NSEventMaskLeftMouseDown)
                                  .sink([&](const Utils::EventOutput&) { ++global; });
    clickOurs();
    clickOurs();
    clickTheEditors();
    EXPECT_EQ(local, 2);
    EXPECT_EQ(global, 1);
}

TEST_F(NSEventPublisherTest, ALocalSubscriptionPassesEventsOnToTheApplication) {
    int subscriber = 0;
    auto subscription = Utils::publisher(MonitorScope::local, NSEventMaskAny)
                            .sink([&](const Utils::EventOutput&) { ++subscriber; });
    // The application's own handling, after the subscription's monitor.
    int application = 0;
    auto handler = NSEvent::addLocalMonitorForEventsMatchingMask(NSEventMaskAny, [&](const Utils::EventOutput& event) {
        ++application;
        return event;
    });
    clickOurs();
    NSEvent::removeMonitor(handler);
    EXPECT_EQ(subscriber, 3);
    EXPECT_EQ(application, 3);
}

TEST_F(NSEventPublisherTest, CancellingRemovesTheMonitor) {
    int heard = 0;
    auto subscription = Utils::publisher(MonitorScope::all, NSEventMaskLeftMouseDown)
                            .sink([&](const Utils::EventOutput&) { ++heard; });
    clickOurs();
    EXPECT_EQ(machine->input().observerCount(), 1u);
    subscription.cancel();
    clickOurs();
    clickTheEditors();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(machine->input().observerCount(), 0u);
}

TEST_F(NSEventPublisherTest, MonitorsFromTheFirstRequestWhateverTheDemand) {
    auto unrequested = std::make_shared<StingySubscriber>(std::nullopt);
    Utils::NSEventPublisher(MonitorScope::global, NSEventMaskAny).subscribe(unrequested);
    EXPECT_EQ(machine->input().observerCount(), 0u);
    clickTheEditors();
    EXPECT_TRUE(unrequested->types.empty());

    auto once = std::make_shared<StingySubscriber>(Combine::Demand::max(1));
    Utils::NSEventPublisher(MonitorScope::global, NSEventMaskLeftMouseDown | NSEventMaskLeftMouseUp).subscribe(once);
    clickTheEditors();
    clickTheEditors();
    EXPECT_EQ(once->types.size(), 4u);

    // The merged scope is served by `publisher`; subscribed directly it installs nothing.
    auto direct = std::make_shared<StingySubscriber>(Combine::Demand::unlimited());
    Utils::NSEventPublisher(MonitorScope::all, NSEventMaskAny).subscribe(direct);
    clickTheEditors();
    EXPECT_TRUE(direct->types.empty());

    for (const auto& subscriber : {unrequested, once, direct}) {
        subscriber->subscription_->cancel();
    }
    // Cancelled: a later request installs nothing.
    once->subscription_->request(Combine::Demand::unlimited());
    EXPECT_EQ(machine->input().observerCount(), 0u);
}

} // namespace NSEventPublisherTests
