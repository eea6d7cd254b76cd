/*
 * Checks which tasks see a task-local binding. One string with the default "none" is bound to
 * "outer" inside a run, read back from a group child, a spawned task and a detached task, then
 * bound again to "inner" in a nested scope; when a scope ends, the value before it must be back.
 * The second test binds the same variable from plain synchronous code, with no run around it.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"
#include "Platform/Concurrency/TaskLocal.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

#include <string>

namespace TaskLocalTests {

using namespace Concurrency;

namespace {
TaskLocal<std::string> requestName{"none"};
}

TEST(TaskLocal, BindingIsScopedAndInheritedByChildrenButNotDetachedTasks) {
    TestRuntime::run([]() -> Task<void> {
        EXPECT_EQ(requestName.get(), "none");
        co_await requestName.withValue("outer", [&]() -> Task<void> {
            EXPECT_EQ(requestName.get(), "outer");
            auto inGroup = co_await withTaskGroup<std::string>([](TaskGroup<std::string>& group) -> Task<std::string> {
                group.addTask(GlobalExecutor::shared(), []() -> Task<std::string> {
                    // The sleep suspends the child, so the binding is read after a resumption and
                    // not just at the start of the body.
                    co_await Concurrency::sleep(seconds(1));
                    co_return requestName.get();
                });
                // One child was added, so the first next() has a result to dereference.
                co_return *co_await group.next();
            });
            EXPECT_EQ(inGroup, "outer");
            auto spawned = spawn(GlobalExecutor::shared(), []() -> Task<std::string> { co_return requestName.get(); });
            auto fromSpawned = co_await spawned.value();
            EXPECT_EQ(fromSpawned, "outer");
            // Created inside the "outer" scope, a detached task still starts from the default.
            auto detached =
                Task<std::string>::detached([]() -> Task<std::string> { co_return requestName.get(); });
            auto fromDetached = co_await detached.value();
            EXPECT_EQ(fromDetached, "none");
            co_await requestName.withValue("inner", []() -> Task<void> {
                EXPECT_EQ(requestName.get(), "inner");
                co_return;
            });
            EXPECT_EQ(requestName.get(), "outer");
        });
        EXPECT_EQ(requestName.get(), "none");
    });
}

TEST(TaskLocal, SynchronousBindingOutsideTasks) {
    auto seen = requestName.withValueSync("sync", [] { return requestName.get(); });
    EXPECT_EQ(seen, "sync");
    EXPECT_EQ(requestName.get(), "none");
}

} // namespace TaskLocalTests
