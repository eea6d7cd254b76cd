/*
 * Exercises the LRU cache, the published current value, the owner-bound subscriptions and the
 * main-thread helpers through their public calls. The cache cases replay small text scripts and
 * compare the surviving keys, so a new eviction case is one more table row. The publisher and
 * subscription tests collect what arrives in a vector and compare it as a whole, which checks
 * order and count together. The main-thread test runs as a coroutine inside TestRuntime, because
 * it has to suspend while work moves between threads.
 */
#include "CoreSupport/CancellableBag.hpp"
#include "CoreSupport/CurrentValue.hpp"
#include "CoreSupport/LRUCache.hpp"
#include "CoreSupport/MainThread.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LockedCachesTests {

using namespace CoreSupport;
using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {
// Applies a script of operations: "set K", "get K", "peek K", "remove K", "capacity N".
std::vector<std::string> keysAfter(long capacity, const std::vector<std::string>& script) {
    LRUCache<std::string, int> cache(capacity);
    int next = 0;
    for (const auto& step : script) {
        // Splits at the first space: "capacity 1" gives the verb "capacity" and the argument "1".
        // A verb that matches no branch is skipped silently, so a misspelt step changes nothing.
        auto space = step.find(' ');
        auto verb = step.substr(0, space);
        auto argument = step.substr(space + 1);
        if (verb == "set") {
            cache.setValue(++next, argument);
        } else if (verb == "get") {
            cache.value(argument);
        } else if (verb == "peek") {
            cache.peekValue(argument);
        } else if (verb == "remove") {
            cache.removeValue(argument);
        } else if (verb == "capacity") {
            cache.setCapacity(std::stol(argument));
        }
    }
    std::vector<std::string> present;
    // Probes in this fixed order, so the result is alphabetical and not by recency. A key outside
    // this list would never be reported, even if the cache held it.
    for (auto key : {"A", "B", "C", "D", "E"}) {
        if (cache.peekValue(key)) {
            present.push_back(key);
        }
    }
    return present;
}
} // namespace

TEST(LRUCache, EvictionOrderFollowsUseNotPeeks) {
    struct Case {
        long capacity;
        std::vector<std::string> script;
        std::vector<std::string> remaining;
    };
    // With room for two, "get A" leaves B as the least recently used, so "set C" drops B; "peek A"
    // leaves A oldest, so A goes instead. Writing A again counts as use too. A capacity of 0 or
    // below keeps nothing.
    const Case cases[] = {
        {2, {"set A", "set B", "get A", "set C"}, {"A", "C"}},
        {2, {"set A", "set B", "peek A", "set C"}, {"B", "C"}},
        {2, {"set A", "set B", "set A", "set C"}, {"A", "C"}},
        {5, {"set A", "set B", "set C", "set D", "set E", "get B", "capacity 1"}, {"B"}},
        {0, {"set A"}, {}},
        {-1, {"set A", "set B"}, {}},
        {3, {"set A", "remove A", "set B"}, {"B"}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(keysAfter(testCase.capacity, testCase.script), testCase.remaining);
    }
}

TEST(LRUCache, SettingAnExistingKeyReplacesItsValueWithoutEvicting) {
    LRUCache<std::string, int> cache(2);
    cache.setValue(1, "A");
    cache.setValue(2, "B");
    cache.setValue(3, "A");
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.value("A"), 3);
    cache.removeAll();
    EXPECT_FALSE(cache.value("A"));
    // A key that is already gone yields nullopt, not an error.
    EXPECT_EQ(cache.removeValue("B"), std::nullopt);
}

TEST(LRUCache, ListsKeysNewestFirstAndRemovesThoseThatMatch) {
    LRUCache<std::string, int> cache(4);
    cache.setValue(1, "A");
    cache.setValue(2, "B");
    cache.setValue(3, "C");
    // Moves A from the oldest place to the front: C, B, A becomes A, C, B.
    cache.value("A");
    EXPECT_EQ(cache.keys(), (std::vector<std::string>{"A", "C", "B"}));
    // B matches by its key and C by its value 3, so the count returned is 2.
    EXPECT_EQ(cache.removeValues([](const std::string& key, int value) { return key == "B" || value == 3; }), 2u);
    EXPECT_EQ(cache.keys(), (std::vector<std::string>{"A"}));
    // What went no longer counts against the capacity.
    for (auto key : {"D", "E", "F"}) {
        // Three new keys and A fill the capacity of 4 exactly, so A must survive.
        cache.setValue(0, key);
    }
    EXPECT_EQ(cache.keys(), (std::vector<std::string>{"F", "E", "D", "A"}));
}

TEST(CurrentValue, SubscriberGetsCurrentThenEveryWriteAndMayReadBack) {
    CurrentValue<int> current(1);
    std::vector<std::pair<int, int>> received;
    // The second number of each pair is read inside the callback, which shows that the new value
    // is already stored when it is delivered.
    auto subscription = current.publisher().sink([&](int value) { received.emplace_back(value, current.value()); });
    current.setValue(2);
    // An equal value is delivered again; repeats are not filtered out.
    current.setValue(2);
    current.modify([](int& value) { value += 5; });
    EXPECT_EQ(received, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {2, 2}, {7, 7}}));
}

TEST(CancellableBag, DestroyingTheOwnerCancelsItsSubscriptions) {
    Combine::PassthroughSubject<int> subject;
    std::vector<int> received;
    {
        NSObject owner;
        store(subject.sink([&](int value) { received.push_back(value); }), owner);
        // The factor of ten tells the two subscriptions apart in the shared vector.
        store(subject.sink([&](int value) { received.push_back(value * 10); }), owner);
        EXPECT_EQ(CancellableBag::of(owner)->count(), 2u);
        subject.send(1);
    }
    subject.send(2);
    EXPECT_EQ(received, (std::vector<int>{1, 10}));
}

TEST(MainThread, RunOnMainRunsAtOnceOnMainAndLaterElsewhere) {
    TestRuntime::run([]() -> Task<void> {
        std::vector<std::string> order;
        runOnMain([&] { order.push_back("inline"); });
        order.push_back("after inline");
        auto background = Concurrency::spawn(Concurrency::GlobalExecutor::shared(), [&]() -> Task<void> {
            runOnMain([&] { order.push_back(Foundation::Thread::isMainThread() ? "queued on main" : "wrong thread"); });
            co_return;
        });
        co_await background.value();
        // The awaited task may have only queued its closure on main; yielding gives main a turn to
        // run it before the order is compared.
        co_await Concurrency::yield();
        EXPECT_EQ(order, (std::vector<std::string>{"inline", "after inline", "queued on main"}));
        auto askMain = []() -> Task<int> {
            co_return syncOnMain([] { return Foundation::Thread::isMainThread() ? 1 : 0; });
        };
        auto asking = Concurrency::spawn(Concurrency::GlobalExecutor::shared(), askMain);
        // Awaiting suspends instead of blocking, which leaves main free to run the closure that
        // syncOnMain needs an answer from.
        int fromMain = co_await asking.value();
        EXPECT_EQ(fromMain, 1);
        EXPECT_EQ(nilIfEmpty(std::vector<int>{}), std::nullopt);
        EXPECT_EQ(nilIfEmpty(std::vector<int>{4}), (std::vector<int>{4}));
    });
}

} // namespace LockedCachesTests
