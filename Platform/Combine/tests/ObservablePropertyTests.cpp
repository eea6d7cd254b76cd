/*
 * Checks when a property notifies its observers and what they see at that moment. Delivery happens
 * inside the assignment, so the tests assign and then compare the recorded values straight away,
 * without waiting. The observer tokens are kept in locals for as long as notifications are
 * expected.
 */
#include "Platform/Combine/Combine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace ObservablePropertyTests {

using namespace Combine;

TEST(ObservableProperty, NotifiesOnChangeOnlyOrOnEveryAssignment) {
    ObservableProperty<int> changed(0);
    Published<int> every(0);
    std::vector<int> changedSeen, everySeen;
    auto a = changed.observe([&](int v) { changedSeen.push_back(v); });
    auto b = every.observe([&](int v) { everySeen.push_back(v); });
    std::vector<bool> changedResults;
    for (int v : {1, 1, 2, 2, 0}) {
        changedResults.push_back(changed.set(v));
        every = v;
    }
    EXPECT_EQ(changedSeen, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(changedResults, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(everySeen, (std::vector<int>{1, 1, 2, 2, 0}));
    EXPECT_EQ(changed.value(), 0);
}

TEST(ObservableProperty, PublisherGivesTheCurrentValueThenEachNotifiedValue) {
    Published<std::string> title("draft");
    // Assigned before anyone subscribes, so the subscriber's first value is this one and "draft"
    // is never seen.
    title = "saved";
    std::vector<std::string> titles;
    auto a = title.publisher().sink([&](const std::string& v) { titles.push_back(v); });
    title = "saved";
    title = "renamed";
    EXPECT_EQ(titles, (std::vector<std::string>{"saved", "saved", "renamed"}));

    ObservableProperty<int> count(1);
    std::vector<int> counts;
    auto b = count.publisher().map([](int v) { return v * 2; }).sink([&](int v) { counts.push_back(v); });
    // Equal to the current value, so nothing is sent: the result is 2, 6 and not 2, 2, 6.
    count = 1;
    count = 3;
    EXPECT_EQ(counts, (std::vector<int>{2, 6}));
}

TEST(ObservableProperty, ObserversReadTheNewValueAndMayAssignAgain) {
    ObservableProperty<int> property(0);
    std::vector<int> readBack, other;
    auto a = property.observe([&](int v) {
        readBack.push_back(property.value());
        if (v == 1) {
            // Runs while `b` still has 1 waiting in its queue. The 2 is queued behind it, so `b`
            // gets 1 and then 2.
            property = 2;
        }
    });
    auto b = property.observe([&](int v) { other.push_back(v); });
    property = 1;
    EXPECT_EQ(readBack, (std::vector<int>{1, 2}));
    EXPECT_EQ(other, (std::vector<int>{1, 2}));
    EXPECT_EQ(property.value(), 2);
}

TEST(ObservableProperty, AssignmentsFromAnotherThreadNotifyThereUntilCancelled) {
    ObservableProperty<int> property(0);
    std::vector<std::thread::id> threads;
    auto cancellable = property.observe([&](int) { threads.push_back(std::this_thread::get_id()); });
    std::thread worker([&] { property = 1; });
    // Read before the join, because a joined thread no longer has an id.
    auto workerID = worker.get_id();
    // The join also makes the observer's write to `threads` visible here, so the vector needs no
    // lock.
    worker.join();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], workerID);
    cancellable.cancel();
    property = 2;
    EXPECT_EQ(threads.size(), 1u);
}

} // namespace ObservablePropertyTests
