/*
 * Checks that an observer hands over exactly the notifications registered with it, in order and on
 * the thread whose run loop holds its source. The test registers with an application element,
 * starts a `LoopThread` that serves the observer's source, then changes a window directly on the
 * simulated machine. The callback `record` runs on that thread and appends to a `Heard`, which the
 * test body reads under its mutex after a short sleep has let the deliveries happen.
 */
#include "Platform/Accessibility/Accessibility.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace AXObserverTests {

using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {

// A thread that serves its own run loop until it is stopped.
class LoopThread {
public:
    explicit LoopThread(std::shared_ptr<Foundation::RunLoopSource> source) {
        auto ready = std::make_shared<Foundation::DispatchSemaphore>(0);
        // Captures `this`, so the object must outlive the thread; the destructor waits for that.
        // `loop_` is written on the new thread, and the constructor may not return before it is
        // set, or the destructor could call through an empty pointer.
        thread_ = std::make_shared<Foundation::Thread>([this, source, ready] {
            loop_ = Foundation::RunLoop::current();
            loop_->addSource(source, Foundation::RunLoop::defaultMode);
            // Ready once the loop runs: a source signalled before that would not keep virtual time from passing.
            loop_->performBlock([ready] { ready->signal(); });
            loop_->run();
        });
        thread_->setName("observer-loop");
        thread_->start();
        ready->wait();
    }

    // Stops the loop and waits (without sleeping) until the thread has ended.
    ~LoopThread() {
        loop_->stop();
        loop_->wakeUp();
        // Real time, not the runtime's clock, bounds the wait: a loop that fails to stop turns
        // into a failed expectation after 5 s instead of a hang.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!thread_->isFinished() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
        EXPECT_TRUE(thread_->isFinished());
    }

private:
    std::shared_ptr<Foundation::Thread> thread_;
    std::shared_ptr<Foundation::RunLoop> loop_;
};

struct Heard {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::uint64_t>> notifications;
    std::vector<std::string> threads;
    std::vector<void*> refcons;
};

// The refcon is the address given at registration, which is how a plain function finds its
// `Heard`; that object must therefore live as long as deliveries can arrive.
void record(const AXObserverRef&, const AXUIElementRef& element, const std::string& notification, void* refcon) {
    auto* heard = static_cast<Heard*>(refcon);
    std::lock_guard lock(heard->mutex);
    heard->notifications.emplace_back(notification, element->elementID());
    heard->threads.push_back(Foundation::Thread::currentName());
    heard->refcons.push_back(refcon);
}

} // namespace

TEST(AXObserver, DeliversWindowNotificationsOnTheRunLoopItWasAddedTo) {
    TestRuntime::run([]() -> Task<void> {
        Concurrency::MainActor::shared().drain();
        auto machine = Simulator::Machine::make();
        Simulator::Machine::Installation installation(machine);
        Simulator::DisplaySpec display;
        machine->connectDisplay(display);
        Simulator::ProcessSpec spec;
        spec.name = "Notes";
        spec.isApplication = true;
        auto pid = machine->startProcess(spec);

        Heard heard;
        AXObserverRef observer;
        CO_ASSERT_EQ(AXObserverCreate(pid, &record, &observer), kAXErrorSuccess);
        auto app = AXUIElementCreateApplication(pid);
        for (const char* name : {kAXWindowCreatedNotification, kAXWindowMovedNotification,
                                 kAXWindowMiniaturizedNotification, kAXUIElementDestroyedNotification}) {
            EXPECT_EQ(AXObserverAddNotification(observer, app, name, &heard), kAXErrorSuccess);
        }
        EXPECT_EQ(AXObserverAddNotification(observer, app, kAXWindowMovedNotification, &heard),
                  kAXErrorNotificationAlreadyRegistered);
        // An observer belongs to one process: an element of pid 1 is refused by this one, which
        // was made for `pid`.
        EXPECT_EQ(AXObserverAddNotification(observer, AXUIElementCreateApplication(1), kAXWindowMovedNotification,
                                            &heard),
                  kAXErrorIllegalArgument);
        {
            // The inner scope ends the loop thread before `heard` and `observer` go. Within it,
            // the lock taken further down is released before `loop` is destroyed, so a callback
            // waiting for the mutex cannot keep the thread from finishing.
            LoopThread loop(AXObserverGetRunLoopSource(observer));
            auto window = machine->createWindow(pid, Simulator::WindowSpec::titled("Note", CGRectMake(10, 40, 300, 200)));
            auto element = *machine->windowElement(window);
            machine->setWindowBounds(window, CGRectMake(50, 40, 300, 200));
            // A resize is not asked for.
            machine->setWindowBounds(window, CGRectMake(50, 40, 320, 200));
            machine->setWindowMinimized(window, true);
            co_await Concurrency::sleep(Concurrency::milliseconds(1));
            // What is removed is no longer heard.
            EXPECT_EQ(AXObserverRemoveNotification(observer, app, kAXWindowMovedNotification), kAXErrorSuccess);
            machine->setWindowBounds(window, CGRectMake(60, 40, 320, 200));
            machine->closeWindow(window);
            co_await Concurrency::sleep(Concurrency::milliseconds(1));

            std::lock_guard lock(heard.mutex);
            using Notes = std::vector<std::pair<std::string, std::uint64_t>>;
            // The first bounds change takes x from 10 to 50 and is heard; the second alters the
            // width alone and the third comes after the removal, so one move remains.
            EXPECT_EQ(heard.notifications, (Notes{{kAXWindowCreatedNotification, element},
                                                  {kAXWindowMovedNotification, element},
                                                  {kAXWindowMiniaturizedNotification, element},
                                                  {kAXUIElementDestroyedNotification, element}}));
            EXPECT_EQ(heard.threads, std::vector<std::string>(4, "observer-loop"));
        }
        co_return;
    });
}

} // namespace AXObserverTests
