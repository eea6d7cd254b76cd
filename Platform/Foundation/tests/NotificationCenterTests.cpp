/*
 * Checks the path of a notification from post to the observers whose name and sender filters it
 * meets, including the data it carries and the tokens that end an observation. Most tests use a
 * center of their own, so observers do not mix. The handlers append to local variables, and the
 * tests read those right after post returns, so delivery has to be finished by then.
 */
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace NotificationCenterTests {

using namespace Foundation;

TEST(NotificationCenter, DeliversByNameAndSender) {
    NotificationCenter center;
    int sender = 0;
    int other = 0;
    std::vector<std::string> seen;
    // A null sender accepts posts from whichever object sends them, and a name of nullopt, as in
    // the third observer, accepts every name.
    center.addObserver("WorkspaceProfileRestoreWillBegin", nullptr,
                       [&](const Notification& n) { seen.push_back("named:" + n.name); });
    // The sender is matched by address. Both ints hold 0, yet a post from &other does not reach
    // this observer.
    center.addObserver("WorkspaceProfileRestoreWillBegin", &sender,
                       [&](const Notification&) { seen.push_back("from sender"); });
    center.addObserver(std::nullopt, nullptr,
                       [&](const Notification& n) { seen.push_back("any:" + n.name); });

    center.post("WorkspaceProfileRestoreWillBegin", &other);
    center.post("WorkspaceProfileRestoreWillBegin", &sender);
    center.post("Unrelated");
    // Observers are called in the order they were added. The post from &other gives "named" and
    // "any", the one from &sender gives all three, and "Unrelated" reaches the nameless observer
    // alone.
    EXPECT_EQ(seen, (std::vector<std::string>{"named:WorkspaceProfileRestoreWillBegin",
                                              "any:WorkspaceProfileRestoreWillBegin",
                                              "named:WorkspaceProfileRestoreWillBegin", "from sender",
                                              "any:WorkspaceProfileRestoreWillBegin", "any:Unrelated"}));
}

TEST(NotificationCenter, CarriesUserInfoAndOpaqueObjects) {
    struct RunningApplication {
        int pid;
    };
    NotificationCenter center;
    std::optional<int> pid;
    std::optional<PropertyListValue> name;
    center.addObserver("NSWorkspaceDidTerminateApplicationNotification", nullptr, [&](const Notification& n) {
        if (const auto* app = n.objectForKey<RunningApplication>("NSWorkspaceApplicationKey")) {
            pid = app->pid;
        }
        name = n.userInfo.at("name");
        // The key holds a RunningApplication, so asking for it as an int gives null and not a
        // reinterpreted value.
        EXPECT_EQ(n.objectForKey<int>("NSWorkspaceApplicationKey"), nullptr);
    });
    Notification notification;
    notification.name = "NSWorkspaceDidTerminateApplicationNotification";
    notification.userInfo = {{"name", "Mail"}};
    notification.objects["NSWorkspaceApplicationKey"] = RunningApplication{42};
    center.post(notification);
    EXPECT_EQ(pid, 42);
    EXPECT_EQ(name, PropertyListValue("Mail"));
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalled) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // The token has to exist before the first handler is created, since that handler captures it
    // by reference. This registration is a placeholder.
    NotificationCenter::ObserverToken second = center.addObserver("n", nullptr, [](const Notification&) {});
    auto first = center.addObserver("n", nullptr, [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(second);
        // Observers may add others and post while being called: no lock is held.
        center.addObserver("other", nullptr, [&](const Notification&) { calls.push_back("added"); });
        center.post("other");
    });
    center.removeObserver(second);
    // Registering again puts this observer behind the first one. The first handler sees the new
    // token through its reference, so it removes an observer that the running post has yet to
    // reach.
    second = center.addObserver("n", nullptr, [&](const Notification&) { calls.push_back("second"); });
    center.post("n");
    // "added" comes from the nested post to "other", which completes inside the first handler.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
    center.removeObserver(first);
    center.post("n");
    // Both observers of "n" are gone by now, so the last post leaves the count at two.
    EXPECT_EQ(calls.size(), 2u);
}

TEST(NotificationCenter, TheSharedCentresAreDistinct) {
    int calls = 0;
    auto token = NotificationCenter::workspaceCenter().addObserver("NSWorkspaceDidWakeNotification", nullptr,
                                                                   [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("NSWorkspaceDidWakeNotification");
    NotificationCenter::distributedCenter().post("NSWorkspaceDidWakeNotification");
    NotificationCenter::workspaceCenter().post("NSWorkspaceDidWakeNotification");
    // The shared center outlives this test and the handler refers to a local counter, so the
    // observer must be removed before the test returns.
    NotificationCenter::workspaceCenter().removeObserver(token);
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PublisherObservesWhileSubscribedOnly) {
    NotificationCenter center;
    int sender = 0;
    std::vector<std::string> received;
    {
        // The subscription owns the observation. It has to be kept in a variable, and leaving the
        // block destroys it and ends delivery.
        auto subscription = center.publisher("Changed", &sender).sink([&](const Notification& notification) {
            received.push_back(notification.name);
        });
        center.post("Changed", &sender);
        // A post without a sender does not meet a filter that asks for a particular one.
        center.post("Changed", nullptr);
        center.post("Other", &sender);
    }
    center.post("Changed", &sender);
    EXPECT_EQ(received, (std::vector<std::string>{"Changed"}));
}

} // namespace NotificationCenterTests
