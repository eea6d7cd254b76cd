#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityRecordingMonitor.hpp"
#include "SpaceContinuity/tests/ContinuityMac.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace RecordingMonitorTests {

namespace SC = SpaceContinuity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;
using Frozen = SC::SpaceContinuityRecording::Frozen;
using Screen = SC::SpaceContinuityRecording::Screen;
using SC::SpaceContinuityError;

namespace {

class SpaceContinuityRecordingMonitor : public ContinuityMac {
protected:
    ~SpaceContinuityRecordingMonitor() override {
        // Before the machine goes: nothing may call back into it.
        subscription.cancel();
        monitor.reset();
    }

    void make(SC::SpaceContinuityRecordingMonitor::Capture capture = Frozen::capture) {
        monitor = SC::SpaceContinuityRecordingMonitor::make(std::move(capture));
        subscription = monitor->frozenPublisher().sink([this](const std::optional<Frozen>& value) {
            std::lock_guard lock(mutex);
            sent.push_back(value.has_value());
            onQueue = onQueue && Foundation::DispatchQueue::currentLabel() == "SpaceContinuity.IOKit";
        });
    }

    // Makes a change and lets the queue run everything handed to it (virtual time waits for it), and the
    // window server catch up.
    static void change(const std::function<void()>& made) {
        run([&]() -> Task<void> {
            made();
            co_await Concurrency::sleep(Concurrency::milliseconds(100));
        });
    }

    // What was sent since the last call: true for a frozen capture, false for an empty value.
    std::vector<bool> takeSent() {
        std::lock_guard lock(mutex);
        return std::exchange(sent, {});
    }

    // The external display's services report a change (three of them are watched). The hardware comes first,
    // as on a Mac, so the freeze sees the layout as it was.
    void reconfigureExternal() {
        machine->setDisplayHardwareBehaviour({Concurrency::milliseconds(20), false});
        change([&] { machine->setDisplayMode(2, Simulator::DisplayMode{30, 2, 0x3}); });
    }

    std::shared_ptr<SC::SpaceContinuityRecordingMonitor> monitor;
    Combine::AnyCancellable subscription;
    std::mutex mutex;
    std::vector<bool> sent;
    bool onQueue = true;
};

} // namespace

TEST_F(SpaceContinuityRecordingMonitor, StartingTwiceRegistersOnceForEveryServiceClass) {
    make();
    monitor->startOnQueue();
    monitor->startOnQueue();
    auto& bus = machine->displayBus();
    // First match and termination for each of the eleven classes, and general interest for each display
    // service.
    EXPECT_EQ(bus.matchingNotificationCount(), 22u);
    EXPECT_EQ(bus.interestNotificationCount(), 2 * Simulator::DisplayBus::serviceClasses().size());
    EXPECT_EQ(bus.portCount(), 1u);

    monitor->deactivate();
    EXPECT_EQ(bus.objectCount(), 0u);
    // A later start begins afresh.
    monitor->startOnQueue();
    EXPECT_EQ(bus.matchingNotificationCount(), 22u);
}

TEST_F(SpaceContinuityRecordingMonitor, EachAttemptSendsOneValueAndAFreezeHoldsUntilTheNextArming) {
    make();
    monitor->startOnQueue();
    reconfigureExternal();
    EXPECT_TRUE(takeSent().empty()) << "not armed yet";

    monitor->update({}, true);
    reconfigureExternal();
    EXPECT_EQ(takeSent(), (std::vector<bool>{false, false, false})) << "armed without screens";

    monitor->update(screens(), true);
    reconfigureExternal();
    EXPECT_EQ(takeSent(), (std::vector<bool>{true, false, false}));
    reconfigureExternal();
    EXPECT_EQ(takeSent(), (std::vector<bool>{false, false, false})) << "frozen";

    // A display that appears: its services are matched before the window server lists it, so the first of
    // them freezes the layout the monitor was armed for.
    monitor->update(screens(), true);
    Simulator::DisplaySpec spec;
    spec.uuid = "DISPLAY-C";
    spec.bounds = CGRectMake(-1280, 0, 1280, 800);
    change([&] { machine->connectDisplay(spec); });
    EXPECT_EQ(takeSent(), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(machine->displayBus().interestNotificationCount(),
              3 * Simulator::DisplayBus::serviceClasses().size());

    // When the window server was quicker, the freeze no longer matches the screens and is deferred.
    monitor->update(screens(), true);
    machine->setDisplayHardwareBehaviour({Concurrency::milliseconds(20), true});
    auto deferred = linesWith({"[SpaceContinuity] synchronous IOKit recording deferred"}).size();
    change([&] { machine->disconnectDisplay(*machine->displayForIdentifier("DISPLAY-C")); });
    EXPECT_EQ(takeSent(), (std::vector<bool>{false, false, false, false, false, false}));
    EXPECT_EQ(
        linesWith({"[SpaceContinuity] synchronous IOKit recording deferred", "inconsistentSnapshot"}).size(),
        deferred + 6);
}

TEST_F(SpaceContinuityRecordingMonitor, ACompletedFreezeIsLoggedAndSent) {
    make();
    monitor->startOnQueue();
    monitor->update(screens(), true);
    auto completed = linesWith({"[SpaceContinuity] synchronous IOKit recording completed"}).size();
    std::optional<Frozen> received;
    auto keep = monitor->frozenPublisher().sink([&](const std::optional<Frozen>& value) {
        if (value && !received) {
            received = value;
        }
    });
    reconfigureExternal();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->displayOrder(), (std::vector<std::string>{"DISPLAY-A", "DISPLAY-B"}));
    auto lines = linesWith({"[SpaceContinuity] synchronous IOKit recording completed"});
    ASSERT_EQ(lines.size(), completed + 1);
    EXPECT_EQ(valueAfter(lines.back(), "recordingID:"), received->id.uuidString());
    EXPECT_EQ(valueAfter(lines.back(), "desktopCount:"), "4");
    EXPECT_FALSE(monitor->isCapturing());
}

TEST_F(SpaceContinuityRecordingMonitor, ACaptureThatFailsOrIsOvertakenByANewArmingSendsNothingUsable) {
    std::atomic<int> calls{0};
    make([&](const std::vector<Screen>& screens) -> Frozen {
        switch (calls++) {
        case 0:
            throw SpaceContinuityError::inconsistentSnapshot();
        case 1:
            // The host arms the monitor again while this capture runs.
            monitor->update(screens, true);
            return Frozen::capture(screens);
        default:
            return Frozen::capture(screens);
        }
    });
    monitor->startOnQueue();
    monitor->update(screens(), true);
    auto deferred = linesWith({"[SpaceContinuity] synchronous IOKit recording deferred"}).size();
    // One service at a time: the first attempt fails, the second is discarded, the third is kept.
    reconfigureExternal();
    EXPECT_EQ(takeSent(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(calls.load(), 3);
    auto lines = linesWith({"[SpaceContinuity] synchronous IOKit recording deferred"});
    ASSERT_EQ(lines.size(), deferred + 1);
    EXPECT_NE(lines.back().find("error: inconsistentSnapshot"), std::string::npos) << lines.back();
    EXPECT_TRUE(atLevel(lines.back(), "DEBUG"));
}

TEST_F(SpaceContinuityRecordingMonitor, DeactivatingDuringACaptureSendsNothingAndReleasesEveryRegistration) {
    std::promise<void> started;
    make([&](const std::vector<Screen>& screens) -> Frozen {
        started.set_value();
        // Held until the host has switched it off.
        while (monitor->isActive()) {
            std::this_thread::yield();
        }
        return Frozen::capture(screens);
    });
    monitor->startOnQueue();
    monitor->update(screens(), true);
    machine->setDisplayMode(2, Simulator::DisplayMode{30, 2, 0x3});
    started.get_future().wait();
    monitor->deactivate();
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(machine->displayBus().objectCount(), 0u);
    // Nothing more comes in, whatever the hardware does.
    change([&] { machine->setDisplayMode(2, Simulator::DisplayMode{60, 2, 0x3}); });
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(SpaceContinuityRecordingMonitor, RegistrationFailuresLeaveTheOthersInPlace) {
    auto& bus = machine->displayBus();
    make();
    bus.failNextPortCreation();
    monitor->startOnQueue();
    EXPECT_EQ(bus.objectCount(), 0u);

    auto failed = linesWith({"[SpaceContinuity] IOKit registration failed"}).size();
    auto interestFailed = linesWith({"[SpaceContinuity] IOKit interest registration failed"}).size();
    bus.failNextMatchingNotification("AppleDisplay", Simulator::DisplayBus::Matching::terminated);
    auto appleDisplayOfB = bus.services(2).back();
    bus.failNextInterestNotification(appleDisplayOfB.entryID);
    monitor->startOnQueue();
    EXPECT_EQ(bus.matchingNotificationCount(), 21u);
    EXPECT_EQ(bus.interestNotificationCount(), 2 * Simulator::DisplayBus::serviceClasses().size() - 1);
    auto lines = linesWith({"[SpaceContinuity] IOKit registration failed"});
    ASSERT_EQ(lines.size(), failed + 1);
    EXPECT_NE(lines.back().find("AppleDisplay terminated"), std::string::npos) << lines.back();
    auto interestLines = linesWith({"[SpaceContinuity] IOKit interest registration failed"});
    ASSERT_EQ(interestLines.size(), interestFailed + 1);
    EXPECT_NE(interestLines.back().find(std::to_string(appleDisplayOfB.entryID)), std::string::npos);
}

// Callbacks reach the monitor through a weak reference: one released with registrations pending is never
// called.
TEST_F(SpaceContinuityRecordingMonitor, AReleasedMonitorTakesItsRegistrationsWithIt) {
    make();
    monitor->startOnQueue();
    monitor->update(screens(), true);
    subscription.cancel();
    monitor.reset();
    EXPECT_EQ(machine->displayBus().objectCount(), 0u);
    reconfigureExternal();
    EXPECT_TRUE(takeSent().empty());
}

} // namespace RecordingMonitorTests
