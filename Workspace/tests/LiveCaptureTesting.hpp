#pragma once

#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Concurrency/IsCancellationError.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/Processes/PIDApplicationCache.hpp"
#include "WindowTools/tests/AccessibleMac.hpp"
#include "Workspace/Capture/AXUIWindowOperator.hpp"
#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A small Mac for the live-window capture: one display with two desktops, an editor with a window on each and
// a viewer with one window. Each test gets fresh shared lookup and operator (pids and launch dates repeat
// from one Mac to the next), and its window server is released and drained before the Mac goes.
namespace LiveCaptureTesting {

using namespace Workspace;
using Concurrency::ContinuousClock;
using Concurrency::milliseconds;
using Concurrency::seconds;
using Concurrency::Task;
using Concurrency::TestRuntime;

inline const char* liveWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
     "dockHeight": 60, "desktops": [{"uuid": "SPACE-A1"}, {"uuid": "SPACE-A2"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Front", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Other desktop", "frame": [[120, 120], [600, 400]], "display": 1, "desktop": 2}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Viewer", "frame": [[300, 200], [500, 300]], "display": 1, "desktop": 1}]}
  ],
  "frontmost": "com.example.editor"
})";

class LiveMac : public WindowToolsTesting::AccessibleMac {
protected:
    explicit LiveMac(const char* json = liveWorld) : AccessibleMac(world(json)) { resetShared(); }
    ~LiveMac() override {
        machine->windowServerPace().setDelay(Concurrency::Duration::zero());
        machine->windowServerPace().release();
        // Bodies still on the window-server queue read this Mac: they finish before it goes.
        WorkspaceWindowServer::queue().sync([] {});
        resetShared();
    }

    static void resetShared() {
        AXWindowElementLookup::resetSharedForTesting();
        AXUIWindowOperator::resetSharedForTesting();
        // Worker threads look their applications up through this process-wide cache; the next Mac's processes
        // may have the same pids and launch dates.
        auto cache = WindowTools::PIDApplicationCache::shared();
        cache->runningApplicationCache.removeAll();
        cache->executableURLCache.removeAll();
        cache->pidBundleIdentifierCache.removeAll();
    }

    WindowIdentity identityOf(const std::string& title) const {
        auto id = window(title);
        return WindowIdentity::current(id, machine->window(id)->owner);
    }
    std::uint64_t mainThreadWindowServerCalls() const {
        return machine->windowServerPace().callCount(std::this_thread::get_id());
    }
    Simulator::SpaceID spaceNamed(const std::string& uuid) const {
        for (const auto& display : machine->displays()) {
            for (const auto& space : machine->spaces(display.id)) {
                if (space.uuid == uuid) {
                    return space.id;
                }
            }
        }
        throw std::runtime_error("no desktop " + uuid);
    }
};

// Log lines that contain `text`.
using LogFiles::loggedCount;

// Lists made without a braced list: inside a coroutine this compiler cannot place an initializer list's array
// in the frame.
template <class T, class... Values> std::vector<T> listOf(Values&&... values) {
    std::vector<T> list;
    (list.push_back(T(std::forward<Values>(values))), ...);
    return list;
}
template <class T, class... Values> std::set<T> setOf(Values&&... values) {
    std::set<T> set;
    (set.insert(T(std::forward<Values>(values))), ...);
    return set;
}

// Runs `operation` and gives the error it ended with, or null.
template <class Operation> Task<std::exception_ptr> failureOf(Operation operation) {
    try {
        auto running = operation();
        co_await std::move(running);
    } catch (...) {
        co_return std::current_exception();
    }
    co_return nullptr;
}

template <class Case> inline const Case* restoreErrorCase(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const WorkspaceRestoreError& restoreError) {
        return restoreError.as<Case>();
    } catch (...) {
    }
    return nullptr;
}

inline bool isTimeout(const std::exception_ptr& error) {
    return error && WorkspaceWindowServer::detail::isTimeout(error);
}

inline bool isCancellation(const std::exception_ptr& error) { return Concurrency::isCancellationError(error); }

// With the window server stalled, each operation ends with the time-out after exactly 5 s while the main
// thread goes on (a tick every second keeps counting meanwhile).
inline Task<void> expectTimeoutsWhileTheMainThreadRuns(std::shared_ptr<Simulator::Machine> machine,
                                                       std::vector<std::function<Task<void>()>> operations) {
    auto ticks = std::make_shared<int>(0);
    auto ticker = Concurrency::spawn(Concurrency::MainActor::shared(), [ticks]() -> Task<void> {
        while (true) {
            co_await Concurrency::sleep(seconds(1));
            ++*ticks;
        }
    });
    machine->windowServerPace().stall();
    for (const auto& operation : operations) {
        auto start = ContinuousClock::now();
        int ticksBefore = *ticks;
        auto failing = failureOf(operation);
        auto error = co_await std::move(failing);
        EXPECT_TRUE(isTimeout(error));
        EXPECT_EQ(ContinuousClock::now() - start, seconds(5));
        EXPECT_GE(*ticks - ticksBefore, 4);
    }
    machine->windowServerPace().release();
    ticker.cancel();
    // Named, not awaited as a temporary: this compiler destroys some temporaries of an awaited expression
    // twice.
    auto stopped = failureOf([ticker]() -> Task<void> { co_await ticker.value(); });
    co_await std::move(stopped);
}

} // namespace LiveCaptureTesting
