/*
 * Checks the operators by feeding them values by hand and comparing the exact sequence that comes
 * out, completion included. The synchronous ones deliver inside `send`, so their tests compare at
 * once. The time-based ones run in a test runtime on virtual time, where the test sleeps up to
 * each send and the sink stamps each delivery with the elapsed milliseconds. Other tests cover
 * demand, cancellation, failure and the thread on which values arrive.
 */
#include "Platform/Combine/Combine.hpp"
#include "Platform/Combine/tests/Recorder.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

namespace OperatorsTests {

using namespace Combine;
using namespace Concurrency;
using CombineTesting::Recorder;

namespace {

using Pipeline = std::function<AnyPublisher<int>(const AnyPublisher<int>&)>;

// Sends `inputs` and then finished through `pipeline`; returns what came out, "finished" last when it did.
std::vector<std::string> runThrough(const Pipeline& pipeline, const std::vector<int>& inputs) {
    // Made anew for each call, so one run cannot leave subscribers or a completion behind for the
    // next.
    PassthroughSubject<int> subject;
    std::vector<std::string> out;
    auto cancellable = pipeline(subject.eraseToAnyPublisher())
                           .sink([&](Completion) { out.push_back("finished"); },
                                 [&](int v) { out.push_back(std::to_string(v)); });
    for (int value : inputs) {
        subject.send(value);
    }
    // An operator that has already finished, such as `first`, must not pass this one on as well:
    // the expected lists hold "finished" once.
    subject.send(Completion::finished());
    return out;
}

using Strings = std::vector<std::string>;

} // namespace

TEST(Operators, SynchronousOperatorsTransformEachSubscriptionOnItsOwn) {
    struct Case {
        const char* name;
        Pipeline pipeline;
        std::vector<int> inputs;
        Strings expected;
    };
    // In the predicate case 3 is compared with the dropped 2, not with the 1 last passed on, so it
    // is dropped too; against 1 the difference would be 2 and it would pass. In the chain, halving
    // gives 0, 0, 1, 1, 1, 2, removing repeats leaves 0, 1, 2, and the filter takes out the 0.
    const Case cases[] = {
        {"map", [](auto p) { return p.map([](int v) { return v * 10; }); }, {1, 2, 3}, {"10", "20", "30", "finished"}},
        {"filter", [](auto p) { return p.filter([](int v) { return v % 2 == 0; }); }, {1, 2, 3, 4}, {"2", "4", "finished"}},
        {"compactMap",
         [](auto p) { return p.compactMap([](int v) { return v % 2 ? std::optional<int>(v * v) : std::nullopt; }); },
         {1, 2, 3},
         {"1", "9", "finished"}},
        {"removeDuplicates", [](auto p) { return p.removeDuplicates(); }, {1, 1, 2, 2, 2, 1, 3, 3}, {"1", "2", "1", "3", "finished"}},
        {"removeDuplicates by predicate, against the value just before",
         [](auto p) { return p.removeDuplicates([](int a, int b) { return std::abs(a - b) <= 1; }); },
         {1, 2, 3, 6, 6, 9},
         {"1", "6", "9", "finished"}},
        {"dropFirst", [](auto p) { return p.dropFirst(2); }, {1, 2, 3, 4}, {"3", "4", "finished"}},
        {"scan", [](auto p) { return p.scan(0, [](int sum, int v) { return sum + v; }); }, {1, 2, 3}, {"1", "3", "6", "finished"}},
        {"first(where:) finishes at once", [](auto p) { return p.first([](int v) { return v > 2; }); }, {1, 3, 5}, {"3", "finished"}},
        {"first(where:) without a match", [](auto p) { return p.first([](int v) { return v > 9; }); }, {1, 3}, {"finished"}},
        {"prepend", [](auto p) { return p.prepend(7, 8); }, {1, 2}, {"7", "8", "1", "2", "finished"}},
        {"chain",
         [](auto p) { return p.map([](int v) { return v / 2; }).removeDuplicates().filter([](int v) { return v > 0; }); },
         {1, 1, 2, 3, 3, 4},
         {"1", "2", "finished"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runThrough(c.pipeline, c.inputs), c.expected);
        // A second subscription starts from scratch (its own previous value, count, running total).
        EXPECT_EQ(runThrough(c.pipeline, c.inputs), c.expected);
    }
}

TEST(Operators, DroppedValuesAreMadeUpForWithUpstreamDemand) {
    PassthroughSubject<int> subject;
    // Room for two values only, so that a demand wrongly spent on a dropped value shows up in the
    // result.
    auto recorder = std::make_shared<Recorder<int>>(Demand::max(2));
    subject.filter([](int v) { return v % 2 == 0; }).receive(recorder);
    // Dropping 1 and 3 asks upstream for one more each time, so 2 and 4 both arrive. The demand is
    // then used up and 6 is not delivered. Without the extra requests 1 and 2 would use up the
    // demand and 4 would be missing.
    for (int v = 1; v <= 6; ++v) {
        subject.send(v);
    }
    EXPECT_EQ(recorder->values, (std::vector<int>{2, 4})) << "a filtered-out value used up the subscriber's demand";
    recorder->cancel();
}

TEST(Operators, FirstWhereCancelsItsUpstream) {
    PassthroughSubject<int> subject;
    auto recorder = std::make_shared<Recorder<int>>(Demand::unlimited());
    std::weak_ptr<Recorder<int>> weakRecorder = recorder;
    subject.first([](int v) { return v == 2; }).receive(recorder);
    subject.send(1);
    subject.send(2);
    // Matches as well, but comes after the operator has finished, so it must add neither a value
    // nor a second completion.
    subject.send(2);
    EXPECT_EQ(recorder->values, (std::vector<int>{2}));
    EXPECT_EQ(recorder->completions.size(), 1u);
    // Gives up the test's own reference. The weak pointer can expire only if nothing on the
    // subject's side still leads to the recorder.
    recorder.reset();
    EXPECT_TRUE(weakRecorder.expired()) << "the subject still holds the finished subscription";
}

TEST(Operators, MergeInterleavesInArrivalOrderAndEndsWithTheLastUpstream) {
    PassthroughSubject<int> a, b, c;
    Strings out;
    auto cancellable = a.merge(b, c).sink([&](Completion) { out.push_back("finished"); },
                                          [&](int v) { out.push_back(std::to_string(v)); });
    a.send(1);
    c.send(2);
    b.send(3);
    a.send(4);
    a.send(Completion::finished());
    b.send(Completion::finished());
    // Two of the three upstreams have ended, yet the merged stream must still pass this value and
    // hold back its completion.
    c.send(5);
    EXPECT_EQ(out, (Strings{"1", "2", "3", "4", "5"}));
    c.send(Completion::finished());
    EXPECT_EQ(out.back(), "finished");

    // Upstreams are subscribed in argument order, so replayed values come in that order.
    CurrentValueSubject<int> x(1), y(2);
    std::vector<int> replayed;
    auto replay = x.merge(y).sink([&](int v) { replayed.push_back(v); });
    EXPECT_EQ(replayed, (std::vector<int>{1, 2}));
}

TEST(Operators, MergeFailsAtTheFirstFailureAndCancelsTheRest) {
    PassthroughSubject<int> a, b;
    std::vector<int> values;
    std::exception_ptr error;
    auto cancellable = a.merge(b).sink([&](Completion done) { error = done.error; }, [&](int v) { values.push_back(v); });
    auto failure = std::make_exception_ptr(std::runtime_error("broken"));
    a.send(1);
    // Ends the merged stream although `a` is still open; the 2 sent to `a` afterwards must not
    // come out.
    b.send(Completion::failure(failure));
    a.send(2);
    EXPECT_EQ(values, (std::vector<int>{1}));
    // Exception pointers are equal only when they refer to the same exception object, so this
    // shows that the error arrives as it was sent, not wrapped or made anew.
    EXPECT_EQ(error, failure);
}

TEST(Operators, JustEmptyAndDeferred) {
    Strings out;
    std::vector<AnyCancellable> bag;
    auto record = [&](auto publisher) {
        publisher.sink([&out](Completion) { out.push_back("finished"); }, [&out](int v) { out.push_back(std::to_string(v)); })
            .store(bag);
    };
    record(Just(5));
    EXPECT_EQ(out, (Strings{"5", "finished"}));

    out.clear();
    record(Empty<int>());
    EXPECT_EQ(out, (Strings{"finished"}));
    out.clear();
    // Neither a value nor a completion may come, so `out` stays empty.
    record(Empty<int>(false));
    EXPECT_TRUE(out.empty());

    out.clear();
    int made = 0;
    // The element type is deduced from the `Just<int>` that the closure returns. The closure
    // refers to `made`, so copies of `deferred` count on the same counter.
    Deferred deferred([&made] { return Just(++made); });
    EXPECT_EQ(made, 0) << "Deferred made its publisher before anyone subscribed";
    record(deferred);
    // The second subscription runs the factory again: `made` becomes 2 and the map turns it into
    // 20. A publisher kept from the first subscription would give 10.
    record(deferred.map([](int v) { return v * 10; }));
    EXPECT_EQ(out, (Strings{"1", "finished", "20", "finished"}));
}

TEST(Operators, StreamsOfVoidTakeClosuresWithoutArguments) {
    PassthroughSubject<Void> willSleep, screensDidSleep;
    int events = 0;
    auto cancellable = willSleep.merge(screensDidSleep).sink([&] { ++events; });
    // Sending without an argument is possible only on a subject of `Void`.
    willSleep.send();
    screensDidSleep.send();
    EXPECT_EQ(events, 2);
}

TEST(Operators, TimedOperatorsOnTheVirtualClock) {
    using Timed = std::function<AnyPublisher<int>(const AnyPublisher<int>&, std::shared_ptr<Scheduler>)>;
    struct Case {
        const char* name;
        Timed apply;
        std::vector<std::pair<int, int>> sends; // (milliseconds after the start, value)
        // Empty when the case leaves the stream open.
        std::optional<int> finishAt;
        Strings expected; // "milliseconds:value" or "milliseconds:finished"
    };
    // A new value restarts the wait: after sends at 0, 100 and 200 only 3 is left, due at 200 +
    // 300 = 500. The 4 sent at 1000 is due at 1300, and the completion sent at 1100 waits for it.
    auto debounce = [](auto p, auto s) { return p.debounce(milliseconds(300), s); };
    // 1 passes at 0 and opens an interval up to 1000. 2 is held, then replaced by 3, which goes
    // out at 1000 and opens the next interval. 4 waits from 1500 to 2000. Nothing is held at 3000,
    // so the interval closes and 5 passes at once at 3500.
    auto throttleLatest = [](auto p, auto s) { return p.throttle(seconds(1), s, true); };
    // Same timing as above, but the held 2 is not replaced by 3, so 2 goes out at 1000.
    auto throttleFirst = [](auto p, auto s) { return p.throttle(seconds(1), s, false); };
    // Each value keeps its own distance: 0, 200 and 250 become 500, 700 and 750. The completion
    // sent at 300 follows the last of them.
    auto delay = [](auto p, auto s) { return p.delay(milliseconds(500), s); };
    const Case cases[] = {
        {"debounce: the last of a burst, once quiet", debounce, {{0, 1}, {100, 2}, {200, 3}, {1000, 4}}, 1100,
         {"500:3", "1300:4", "1300:finished"}},
        {"debounce: completion after the pending value", debounce, {{0, 1}, {100, 2}}, 200, {"400:2", "400:finished"}},
        {"throttle latest", throttleLatest, {{0, 1}, {200, 2}, {400, 3}, {1500, 4}, {3500, 5}}, std::nullopt,
         {"0:1", "1000:3", "2000:4", "3500:5"}},
        {"throttle first", throttleFirst, {{0, 1}, {200, 2}, {400, 3}, {1500, 4}, {3500, 5}}, std::nullopt,
         {"0:1", "1000:2", "2000:4", "3500:5"}},
        {"throttle: completion after the held value", throttleLatest, {{0, 1}, {200, 2}}, 300,
         {"0:1", "1000:2", "1000:finished"}},
        {"throttle: completion with nothing held passes at once", throttleLatest, {{0, 1}}, 300, {"0:1", "300:finished"}},
        {"delay", delay, {{0, 1}, {200, 2}, {250, 3}}, 300, {"500:1", "700:2", "750:3", "750:finished"}},
        {"receiveOn", [](auto p, auto s) { return p.receiveOn(s); }, {{0, 1}, {100, 2}}, 200,
         {"0:1", "100:2", "200:finished"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = TestRuntime::run([&c]() -> Task<Strings> {
            PassthroughSubject<int> subject;
            Strings out;
            bool onMainActor = true;
            auto start = ContinuousClock::now();
            auto stamp = [&out, &onMainActor, start](const std::string& what) {
                // Once false it stays false, so a single delivery off the main actor fails the
                // case.
                onMainActor = onMainActor && MainActor::isIsolated();
                auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ContinuousClock::now() - start);
                out.push_back(std::to_string(elapsed.count()) + ":" + what);
            };
            auto cancellable = c.apply(subject.eraseToAnyPublisher(), ExecutorScheduler::mainActor())
                                   .sink([&](Completion) { stamp("finished"); }, [&](int v) { stamp(std::to_string(v)); });
            for (auto [at, value] : c.sends) {
                // Sleeps to a point counted from `start`, not for the gap since the last send, so
                // the times in the table can be read directly against the expected stamps.
                co_await sleepUntil(start + milliseconds(at));
                subject.send(value);
            }
            if (c.finishAt) {
                co_await sleepUntil(start + milliseconds(*c.finishAt));
                subject.send(Completion::finished());
            }
            // Lets the timers still running go off before `out` is returned. The latest is the
            // interval opened at 3500, which ends at 4500.
            co_await Concurrency::sleep(seconds(10));
            EXPECT_TRUE(onMainActor) << "delivered off the scheduler";
            co_return out;
        });
        EXPECT_EQ(out, c.expected);
    }
}

TEST(Operators, CancellingATimedOperatorDropsItsPendingValueAndTimer) {
    TestRuntime::run([]() -> Task<> {
        PassthroughSubject<int> subject;
        std::vector<int> seen;
        // Compared as a difference, so timers that belong to something else do not matter.
        auto timersBefore = Runtime::pendingTimerCount();
        auto cancellable = subject.debounce(seconds(1), ExecutorScheduler::mainActor()).sink([&](int v) {
            seen.push_back(v);
        });
        subject.send(1);
        EXPECT_EQ(Runtime::pendingTimerCount(), timersBefore + 1);
        cancellable.cancel();
        // Checked before any sleep, so the timer must have been removed by the cancel itself and
        // not by running out.
        EXPECT_EQ(Runtime::pendingTimerCount(), timersBefore) << "the debounce timer outlived the cancel";
        subject.send(2); // the upstream subscription is gone too: no new timer
        EXPECT_EQ(Runtime::pendingTimerCount(), timersBefore);
        // Goes past the one-second debounce, so a value that survived the cancel would have
        // reached `seen` by now.
        co_await Concurrency::sleep(seconds(2));
        EXPECT_TRUE(seen.empty());
    });
}

TEST(Operators, ReceiveOnHandsValuesFromAnotherThreadToTheMainActorInOrder) {
    auto seen = TestRuntime::run([]() -> Task<std::vector<int>> {
        PassthroughSubject<int> subject;
        std::vector<int> seen;
        bool onMainActor = true;
        auto cancellable = subject.receiveOn(ExecutorScheduler::mainActor()).sink([&](int v) {
            onMainActor = onMainActor && MainActor::isIsolated();
            seen.push_back(v);
        });
        // Named: GCC 12 destroys a capturing lambda temporary in a co_await expression twice.
        auto sendAll = [subject]() -> Task<> {
            EXPECT_FALSE(MainActor::isIsolated());
            for (int i = 0; i < 100; ++i) {
                // `subject` is a copy here, but copies share one subject, so the values reach the
                // subscriber above.
                subject.send(i);
            }
            co_return;
        };
        auto sender = spawn(GlobalExecutor::shared(), sendAll);
        // Waits until everything is sent, which does not mean that everything is delivered: the
        // values still have to run as jobs of the main actor.
        co_await sender.value();
        // Suspends this task so that the main actor can run the deliveries still queued before
        // `seen` is read.
        co_await Concurrency::sleep(milliseconds(1));
        EXPECT_TRUE(onMainActor);
        co_return seen;
    });
    // Stops the test on a wrong count, since the loop below indexes up to 99.
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], i);
    }
}

TEST(Operators, OnTheImmediateSchedulerEverythingPassesAtOnce) {
    using Scheduled = std::function<AnyPublisher<int>(const AnyPublisher<int>&, std::shared_ptr<Scheduler>)>;
    const std::pair<const char*, Scheduled> cases[] = {
        {"receiveOn", [](auto p, auto s) { return p.receiveOn(s); }},
        {"debounce", [](auto p, auto s) { return p.debounce(seconds(1), s); }},
        {"throttle", [](auto p, auto s) { return p.throttle(seconds(1), s, true); }},
        {"delay", [](auto p, auto s) { return p.delay(seconds(1), s); }},
    };
    for (const auto& [name, apply] : cases) {
        SCOPED_TRACE(name);
        PassthroughSubject<int> subject;
        Strings out;
        auto cancellable = apply(subject.eraseToAnyPublisher(), ImmediateScheduler::shared())
                               .sink([&](Completion) { out.push_back("finished"); },
                                     [&](int v) { out.push_back(std::to_string(v)); });
        // The timer action runs inside `schedule`, so a wait is over before `send` returns. For
        // throttle, 1 passes and opens an interval that closes at once with nothing held, which
        // lets 2 pass in the same way instead of being held.
        subject.send(1);
        subject.send(2);
        EXPECT_EQ(out, (Strings{"1", "2"}));
        // Nothing is pending by now, so the completion is not held back either.
        subject.send(Completion::finished());
        EXPECT_EQ(out, (Strings{"1", "2", "finished"}));
    }
}

} // namespace OperatorsTests
