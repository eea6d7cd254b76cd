#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/EffectScheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace EffectSchedulerTests {

using Concurrency::Task;
using Concurrency::TestRuntime;
using Simulator::EffectScheduler;

// A machine's last owner can be one of its own effects (it holds the machine while it runs): the scheduler then
// goes on the effect's thread while further effects wait behind it. They still run, and nothing is reported as
// abandoned work.
TEST(EffectScheduler, EffectsAlreadyQueuedRunAfterTheSchedulerWent) {
    std::atomic<bool> laterRan{false};
    EXPECT_NO_THROW(TestRuntime::run([&]() -> Task<void> {
        std::promise<void> started;
        std::promise<void> release;
        auto scheduler = std::make_shared<EffectScheduler>();
        scheduler->now([weak = std::weak_ptr(scheduler), &started, released = release.get_future()] {
            auto owner = weak.lock();
            started.set_value();
            released.wait();
        });
        scheduler->now([&laterRan] { laterRan = true; });
        started.get_future().wait();
        scheduler.reset();
        release.set_value();
        co_return;
    }));
    EXPECT_TRUE(laterRan);
}

// An effect still waiting for its time has not happened: it is dropped with the scheduler, silently.
TEST(EffectScheduler, EffectsWaitingForTheirTimeAreDroppedWithIt) {
    std::atomic<int> ran{0};
    EXPECT_NO_THROW(TestRuntime::run([&]() -> Task<void> {
        auto scheduler = std::make_unique<EffectScheduler>();
        scheduler->after(Concurrency::milliseconds(100), [&ran] { ++ran; });
        scheduler->now([&ran] { ran += 10; });
        scheduler.reset();
        co_await Concurrency::sleep(Concurrency::milliseconds(500));
    }));
    EXPECT_EQ(ran, 10);
}

} // namespace EffectSchedulerTests
