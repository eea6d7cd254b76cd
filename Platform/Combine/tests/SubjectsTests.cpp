/*
 * Checks how the two subject types deliver to subscribers: replay, completion, cancellation,
 * demand, and ordering under nested and concurrent sends. Sink closures write to locals that are
 * compared after the sends, while a Recorder stands in where a test must control demand or watch a
 * subscriber's lifetime. The handles returned by sink are kept in variables or bags because
 * destroying one ends its subscription. The threaded tests join their senders before checking the
 * final results.
 */
#include "Platform/Combine/Combine.hpp"
#include "Platform/Combine/tests/Recorder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace SubjectsTests {

using namespace Combine;
using CombineTesting::Recorder;

TEST(Subjects, PassthroughSendsOnlyLaterValuesAndCurrentValueReplaysFirst) {
    PassthroughSubject<int> passthrough;
    CurrentValueSubject<int> current(7);
    std::vector<int> early, late, currentEarly, currentLate;

    auto a = passthrough.sink([&](int v) { early.push_back(v); });
    auto b = current.sink([&](int v) { currentEarly.push_back(v); });
    passthrough.send(1);
    current.send(1);
    auto c = passthrough.sink([&](int v) { late.push_back(v); });
    // Subscribing replays the current value, here the 1 sent just before, so `currentLate` starts
    // with 1 although that send came earlier. `late` has no such replay and starts with 2.
    auto d = current.sink([&](int v) { currentLate.push_back(v); });
    passthrough.send(2);
    current.send(1); // equal values are sent again
    current.send(2);

    EXPECT_EQ(early, (std::vector<int>{1, 2}));
    EXPECT_EQ(late, (std::vector<int>{2}));
    EXPECT_EQ(currentEarly, (std::vector<int>{7, 1, 1, 2}));
    EXPECT_EQ(currentLate, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(current.value(), 2);
}

TEST(Subjects, CompletionEndsTheStreamForPresentAndLaterSubscribers) {
    struct Case {
        const char* name;
        Completion completion;
    };
    const Case cases[] = {
        {"finished", Completion::finished()},
        {"failure", Completion::failure(std::make_exception_ptr(std::runtime_error("gone")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentValueSubject<int> subject(1);
        std::vector<int> values, lateValues;
        std::vector<Completion> completions, lateCompletions;
        auto present = subject.sink([&](Completion done) { completions.push_back(done); },
                                    [&](int v) { values.push_back(v); });
        subject.send(c.completion);
        subject.send(2); // ignored after the completion
        // A second completion must be ignored too. In the failure case this one differs from the
        // first, so accepting it would show up as an extra entry or a changed error.
        subject.send(Completion::finished());
        auto later = subject.sink([&](Completion done) { lateCompletions.push_back(done); },
                                  [&](int v) { lateValues.push_back(v); });

        EXPECT_EQ(values, (std::vector<int>{1}));
        EXPECT_TRUE(lateValues.empty());
        ASSERT_EQ(completions.size(), 1u);
        ASSERT_EQ(lateCompletions.size(), 1u);
        EXPECT_EQ(completions[0].error, c.completion.error);
        EXPECT_EQ(lateCompletions[0].error, c.completion.error);
        // The send after the completion must not change the stored value either, not just go
        // undelivered.
        EXPECT_EQ(subject.value(), 1);
    }
}

TEST(Subjects, CancellableStopsDeliveryWhenDestroyedAndReleasesTheSubscriber) {
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    auto token = std::make_shared<int>(0);
    // The closure captures a copy of `token`, so once the local pointer is reset this weak pointer
    // expires when the closure is destroyed. That makes the closure's lifetime visible to the
    // test.
    std::weak_ptr<int> closureState = token;
    {
        auto cancellable = subject.sink([&seen, token](int v) { seen.push_back(v); });
        token.reset();
        subject.send(1);
        EXPECT_FALSE(closureState.expired());
    }
    subject.send(2);
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_TRUE(closureState.expired()) << "the sink's closure outlived its cancellation";

    // The subject forgets a cancelled subscriber: nothing keeps it alive afterwards.
    auto recorder = std::make_shared<Recorder<int>>(Demand::unlimited());
    std::weak_ptr<Recorder<int>> weakRecorder = recorder;
    subject.receive(recorder);
    subject.send(3);
    EXPECT_EQ(recorder->values, (std::vector<int>{3}));
    // cancel() drops the recorder's hold on its subscription and the reset below drops the test's
    // own reference. If the weak pointer is still alive after that, something else is holding the
    // recorder.
    recorder->cancel();
    recorder.reset();
    EXPECT_TRUE(weakRecorder.expired()) << "the subject still holds a cancelled subscriber";
}

TEST(Subjects, BagsKeepSubscriptionsUntilTheyAreReleased) {
    PassthroughSubject<int> subject;
    int vectorCount = 0, setCount = 0;
    std::vector<AnyCancellable> vectorBag;
    std::set<AnyCancellable> setBag;
    for (int i = 0; i < 2; ++i) {
        // The handle from sink is a temporary, so without being stored it would end the
        // subscription at the end of this statement.
        subject.sink([&](int) { ++vectorCount; }).store(vectorBag);
        subject.sink([&](int) { ++setCount; }).store(setBag);
    }
    // Two separate subscriptions must not compare equal, or the set would discard one of them.
    EXPECT_EQ(setBag.size(), 2u);
    subject.send(1);
    vectorBag.clear();
    subject.send(2);
    setBag.clear();
    subject.send(3);
    // Each bag holds two subscriptions. The vector's are alive for one send (2 x 1 = 2), the set's
    // for two sends (2 x 2 = 4).
    EXPECT_EQ(vectorCount, 2);
    EXPECT_EQ(setCount, 4);
}

TEST(Subjects, SubscribersMayCancelOrSubscribeDuringDelivery) {
    PassthroughSubject<int> subject;
    std::vector<int> selfCancelling, addedDuringDelivery, bystander;
    // Declared before the sink call so that the closure can capture them by reference and reassign
    // them while it runs.
    AnyCancellable self, added;
    self = subject.sink([&](int v) {
        selfCancelling.push_back(v);
        self = AnyCancellable(); // cancels this very subscription from inside its closure
        // This still uses the closure's captures after the subscription was cancelled, so it
        // relies on delivery keeping the closure alive until it returns.
        added = subject.sink([&](int w) { addedDuringDelivery.push_back(w); });
    });
    auto other = subject.sink([&](int v) { bystander.push_back(v); });

    subject.send(1);
    subject.send(2);

    EXPECT_EQ(selfCancelling, (std::vector<int>{1}));
    EXPECT_EQ(addedDuringDelivery, (std::vector<int>{2})) << "a subscriber added during a send gets only later values";
    EXPECT_EQ(bystander, (std::vector<int>{1, 2}));
}

TEST(Subjects, SendFromInsideDeliveryKeepsOneOrderForEverySubscriber) {
    PassthroughSubject<int> subject;
    std::vector<int> first, second;
    auto a = subject.sink([&](int v) {
        first.push_back(v);
        if (v == 1) {
            // Sent while 1 is still being delivered. If it were delivered recursively, `second`
            // would get 2 before 1, so the nested value has to wait until 1 has reached both
            // subscribers.
            subject.send(2);
        }
    });
    auto b = subject.sink([&](int v) { second.push_back(v); });

    subject.send(1);

    // Both values reached both subscribers before the outer send returned, in the order they were sent.
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
    EXPECT_EQ(second, (std::vector<int>{1, 2}));
}

TEST(Subjects, SendersOnManyThreadsReachEachSubscriberOneCallAtATimeInOrder) {
    constexpr int threadCount = 4;
    constexpr int perThread = 2000;
    CurrentValueSubject<int> subject(-1);
    // Set while the closure runs. If exchange() returns true, another call was already inside,
    // which counts as an overlap. `seen` has no lock of its own and depends on calls being
    // serialized.
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::vector<int> seen;
    auto cancellable = subject.sink([&](int v) {
        if (inside.exchange(true)) {
            ++overlaps;
        }
        seen.push_back(v);
        inside.store(false);
    });

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&subject, t] {
            for (int i = 0; i < perThread; ++i) {
                // Gives each sender its own range, so dividing by perThread recovers the sender:
                // thread 3 sends 6000 to 7999, and 6001 / 2000 = 3.
                subject.send(t * perThread + i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(overlaps.load(), 0);
    // 4 x 2000 sent values plus the initial -1 replayed on subscribing make 8001.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(threadCount * perThread + 1));
    std::vector<int> lastPerThread(threadCount, -1);
    // Starts at 1 to skip the replayed -1, which belongs to no sender. The trackers start at -1 so
    // that thread 0's first value, 0, passes the strict comparison, which also catches duplicates.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        int thread = seen[i] / perThread;
        EXPECT_GT(seen[i], lastPerThread[thread]) << "values of one sender arrived out of order";
        lastPerThread[thread] = seen[i];
    }
    // Holds only if storing a value and delivering it follow the same order across threads.
    EXPECT_EQ(seen.back(), subject.value()) << "the last value delivered is not the subject's value";
}

TEST(Subjects, ValuesBeyondDemandAreDroppedOrKeptAsTheLatest) {
    PassthroughSubject<int> passthrough;
    auto plain = std::make_shared<Recorder<int>>(Demand::max(1));
    passthrough.receive(plain);
    passthrough.send(1);
    passthrough.send(2); // no demand: dropped
    // New demand does not bring back the dropped 2. It is spent on 3, so 4 finds none left.
    plain->request(Demand::max(1));
    passthrough.send(3);
    passthrough.send(4);
    EXPECT_EQ(plain->values, (std::vector<int>{1, 3}));

    CurrentValueSubject<int> current(0);
    auto latest = std::make_shared<Recorder<int>>(Demand::none());
    current.receive(latest);
    current.send(1);
    EXPECT_TRUE(latest->values.empty());
    // The subject kept 1 while there was no demand, so this request delivers it at once and uses
    // up the demand before 2 is sent.
    latest->request(Demand::max(1));
    current.send(2);
    current.send(3); // kept until demanded, replacing 2
    latest->request(Demand::max(1));
    EXPECT_EQ(latest->values, (std::vector<int>{1, 3}));

    // A subscriber and its subscription hold each other until the subscription is cancelled.
    plain->cancel();
    latest->cancel();
}

TEST(Subjects, CancellingWhileAnotherThreadSendsStopsDelivery) {
    PassthroughSubject<int> subject;
    std::atomic<int> delivered{0};
    // Sent values start at 0 and map to 1 and up, so the filter lets them through and cancellation
    // has to travel through both operators.
    auto cancellable = subject.map([](int v) { return v + 1; }).filter([](int v) { return v > 0; }).sink([&](int) {
        ++delivered;
    });
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        for (int i = 0; !stop.load(); ++i) {
            subject.send(i);
        }
    });
    // Waits until values are flowing, so that the cancel happens in the middle of active sending.
    while (delivered.load() < 100) {
        std::this_thread::yield();
    }
    cancellable.cancel();
    int atCancel = delivered.load();
    // Let the sender go on for a while before stopping it.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    stop = true;
    sender.join();
    // The extra one allows for a delivery that was already under way on the sender thread when
    // cancel() was called.
    EXPECT_LE(delivered.load(), atCancel + 1) << "values kept arriving after the cancel returned";
}

} // namespace SubjectsTests
