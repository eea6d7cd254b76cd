#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"

#include <gtest/gtest.h>

using namespace Concurrency;

TEST(Task, SmokeValue) {
    int v = TestRuntime::run([]() -> Task<int> {
        auto inner = []() -> Task<int> { co_return 41; };
        int x = co_await inner();
        co_await Concurrency::sleep(seconds(600));
        co_return x + 1;
    });
    EXPECT_EQ(v, 42);
}
