#include "Deskloom/tests/EnvironmentProviderTesting.hpp"

#include "Platform/Concurrency/Sleep.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace RestoreWindowIdentitiesTests {

using namespace EnvironmentProviderTesting;
using Concurrency::ContinuousClock;

class RestoreWindowIdentities : public ProviderTest {
protected:
    // Calls made on this thread (the main actor's): other threads may read the window server meanwhile.
    std::uint64_t windowServerCalls() { return machine->windowServerPace().callCount(std::this_thread::get_id()); }
};

// A window the restore made a moment ago is named once it is listed; the answer is ascending whatever the
// window server's order.
TEST_F(RestoreWindowIdentities, ALateWindowIsNamedAtTheNextTry) {
    constexpr Simulator::WindowID late = 9000;
    const auto editor = ownerOf(windowTitled("Left"));
    std::vector<VantrelIPC::VantrelWindowIdentity> expected;
    for (auto window : std::set<Simulator::WindowID>{late, windowTitled("Right"), windowTitled("Left")}) {
        expected.push_back({window, editor, startOf(editor)});
    }
    run([&]() -> Task<void> {
        auto appearing = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            co_await Concurrency::sleep(std::chrono::milliseconds(50));
            auto spec = Simulator::WindowSpec::titled("Late", CGRectMake(200, 200, 400, 300));
            spec.id = late;
            machine->createWindow(editor, spec);
        });
        LoggedLines unavailable("Vantrel restore window identity unavailable");
        const auto start = ContinuousClock::now();
        // Front to back the list has Right before Left.
        machine->bringWindowToFront(windowTitled("Right"));
        auto identities =
            co_await provider->restoreWindowIdentities(numbersOf(late, windowTitled("Right"), windowTitled("Left")));
        EXPECT_EQ(ContinuousClock::now() - start, std::chrono::milliseconds(100));
        co_await appearing.value();

        EXPECT_EQ(identities, expected);
        EXPECT_EQ(unavailable.added(), 0);
    });
}

TEST_F(RestoreWindowIdentities, AWindowOfAnExitedProcessFailsAfterEveryTry) {
    const auto photo = windowTitled("Photo");
    const auto left = windowTitled("Left");
    machine->killProcess(ownerOf(photo));
    run([&]() -> Task<void> {
        const std::string sorted = "[" + std::to_string(std::min(left, photo)) + ", " +
                                   std::to_string(std::max(left, photo)) + "]";
        LoggedLines unavailable("WARNING", "Vantrel restore window identity unavailable windowIDs: " + sorted +
                                               " missingWindowIDs: [" + std::to_string(photo) + "]");
        const auto calls = windowServerCalls();
        const auto start = ContinuousClock::now();
        EXPECT_EQ(co_await outcomeOf(provider->restoreWindowIdentities(numbersOf(photo, left))), "windowIdentityChanged");
        // 21 tries, 20 pauses; each try reads the list and asks once for the missing window.
        EXPECT_EQ(ContinuousClock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(windowServerCalls() - calls, 42u);
        EXPECT_EQ(unavailable.added(), 1);
    });
}

TEST_F(RestoreWindowIdentities, NoWindowsAnswerAtOnce) {
    run([&]() -> Task<void> {
        const auto start = ContinuousClock::now();
        EXPECT_TRUE((co_await provider->restoreWindowIdentities({})).empty());
        EXPECT_EQ(ContinuousClock::now() - start, Concurrency::Duration(0));
    });
}

// Registering windows by number asks for their identities; a window that cannot be named fails the operation
// without turning the session standalone.
TEST_F(RestoreWindowIdentities, RegisteringAnUnnamedWindowFailsWithoutFallback) {
    const auto photo = windowTitled("Photo");
    run([&]() -> Task<void> {
        co_await beginWithCompanion();
        co_await provider->registerRestoredWindows(B1, displayB, numbersOf(photo, windowTitled("External")));
        CO_ASSERT_EQ(service->acceptedWindows.size(), 1u);
        EXPECT_EQ(service->acceptedWindows[0].size(), 2u);

        machine->killProcess(ownerOf(photo));
        EXPECT_EQ(co_await outcomeOf(provider->registerRestoredWindows(B1, displayB, numbersOf(photo))),
                  "windowIdentityChanged");
        EXPECT_TRUE(provider->restoreSession()->isVantrel());
        EXPECT_EQ(provider->targets().count(B1), 1u);
        EXPECT_EQ(service->acceptedWindows.size(), 1u);
        co_await finish();
    });
}

} // namespace RestoreWindowIdentitiesTests
