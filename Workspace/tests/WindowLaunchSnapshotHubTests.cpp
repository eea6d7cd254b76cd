#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/TestSupport/InstalledWorld.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "Workspace/Templates/WindowLaunchSnapshotHub.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace WindowLaunchSnapshotHubTests {

using Concurrency::Task;
using Concurrency::TestRuntime;
using Hub = Workspace::WindowLaunchSnapshotHub;
using Snapshot = Workspace::WindowLaunchCGWindowSnapshot;

WindowTools::CGWindowInfo windowRecord(CGWindowID number, std::int32_t pid, std::int64_t layer = 0,
                                       CGSize size = CGSizeMake(400, 300)) {
    WindowTools::CGWindowInfo info;
    info.windowNumber = number;
    info.ownerPID = pid;
    info.layer = layer;
    info.bounds = CGRect{{10, 20}, size};
    return info;
}

// A window list of two processes that counts its reads; a read can be held until the test lets it go.
struct FakeWindowServer {
    std::atomic<int> reads{0};
    std::atomic<int> resolutions{0};
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    std::optional<std::promise<void>> entered;

    std::vector<WindowTools::CGWindowInfo> read() {
        ++reads;
        std::unique_lock lock(mutex);
        if (entered) {
            entered->set_value();
            entered.reset();
            released.wait(lock, [this] { return !holding; });
        }
        return {windowRecord(41, 700), windowRecord(42, 701), windowRecord(43, 700)};
    }
    // The next read signals the returned future and waits for `release`.
    std::future<void> holdNextRead() {
        std::lock_guard lock(mutex);
        holding = true;
        entered.emplace();
        return entered->get_future();
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        released.notify_all();
    }

    std::shared_ptr<Hub> hub() {
        return Hub::make(
            Hub::sharedThrottleInterval, [this] { return read(); },
            [this](std::int32_t pid) {
                ++resolutions;
                return Hub::ProcessMeta{pid, std::nullopt, {}};
            });
    }
};

Task<Snapshot> nextSnapshot(Concurrency::AsyncStream<Snapshot>& stream) {
    auto next = co_await stream.next();
    if (!next) {
        throw std::runtime_error("the stream ended");
    }
    co_return std::move(*next);
}

TEST(WindowLaunchSnapshotHub, OnePollerServesEverySubscriberAtTheThrottle) {
    FakeWindowServer server;
    auto hub = server.hub();
    TestRuntime::run([&]() -> Task<void> {
        auto start = Concurrency::ContinuousClock::now();
        auto first = co_await hub->subscribe();
        auto a1 = co_await nextSnapshot(first.stream);
        // The first capture comes at once.
        EXPECT_EQ(a1.sequence, 1u);
        EXPECT_EQ(a1.capturedAt, start);
        EXPECT_EQ(a1.processMetaByPID.size(), 2u);

        // A second subscriber within the throttle interval gets that same snapshot at once.
        co_await Concurrency::sleep(Concurrency::milliseconds(50));
        auto second = co_await hub->subscribe();
        auto b1 = co_await nextSnapshot(second.stream);
        EXPECT_EQ(b1.sequence, 1u);
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::milliseconds(50));

        // On-demand captures take numbers but are neither kept nor handed out.
        auto onDemand = co_await hub->captureSnapshot();
        EXPECT_EQ(onDemand.sequence, 2u);
        EXPECT_EQ((co_await hub->status()).latestSequence, std::optional<std::uint64_t>(1));

        auto a2 = co_await nextSnapshot(first.stream);
        auto b2 = co_await nextSnapshot(second.stream);
        EXPECT_EQ(a2.sequence, 3u);
        EXPECT_EQ(b2.sequence, 3u);
        EXPECT_EQ(a2.capturedAt - a1.capturedAt, Hub::sharedThrottleInterval);

        // A reader that pauses gets the newest snapshot only, never a backlog.
        co_await Concurrency::sleep(Concurrency::seconds(1));
        auto late = co_await nextSnapshot(first.stream);
        auto after = co_await nextSnapshot(first.stream);
        EXPECT_EQ(after.sequence, late.sequence + 1);
        EXPECT_EQ(after.capturedAt - late.capturedAt, Hub::sharedThrottleInterval);
        EXPECT_GE(late.capturedAt - a2.capturedAt, Concurrency::milliseconds(900));

        co_await hub->unsubscribe(first.id);
        EXPECT_TRUE((co_await hub->status()).hasLoopTask);
        co_await hub->unsubscribe(second.id);
        auto status = co_await hub->status();
        EXPECT_FALSE(status.hasLoopTask);
        EXPECT_EQ(status.latestSequence, std::nullopt);
        EXPECT_EQ(status.subscriberCount, 0u);

        // One poller for both: one read per snapshot (a read in flight at the stop is dropped), one resolution
        // per process and read; and nothing is read once nobody listens.
        co_await Concurrency::sleep(Concurrency::seconds(1));
        auto reads = server.reads.load();
        EXPECT_LE(static_cast<std::uint64_t>(reads) - status.sequence, 1u);
        EXPECT_EQ(server.resolutions.load(), 2 * reads);
        co_await Concurrency::sleep(Concurrency::seconds(5));
        EXPECT_EQ(server.reads.load(), reads);
    });
}

TEST(WindowLaunchSnapshotHub, StoppingMidCaptureDropsTheCaptureAndTheNextLoopIsTwoGenerationsOn) {
    FakeWindowServer server;
    auto hub = server.hub();
    TestRuntime::run([&]() -> Task<void> {
        auto entered = server.holdNextRead();
        auto first = co_await hub->subscribe();
        auto generation = (co_await hub->status()).loopGeneration;
        EXPECT_EQ(generation, 1u);
        // The loop's read is now in flight: the last subscriber leaves meanwhile.
        entered.wait();
        co_await hub->unsubscribe(first.id);
        auto status = co_await hub->status();
        EXPECT_FALSE(status.hasLoopTask);
        EXPECT_EQ(status.latestSequence, std::nullopt);
        // Leaving twice, or with an identifier never subscribed, changes nothing.
        co_await hub->unsubscribe(first.id);
        co_await hub->unsubscribe(Foundation::UUID());
        EXPECT_EQ((co_await hub->status()).loopGeneration, generation + 1);
        server.release();

        // The stopped subscriber's stream ends without the dropped capture.
        auto afterStop = co_await first.stream.next();
        EXPECT_FALSE(afterStop.has_value());

        auto second = co_await hub->subscribe();
        EXPECT_EQ((co_await hub->status()).loopGeneration, generation + 2);
        auto snapshot = co_await nextSnapshot(second.stream);
        // The dropped capture took no number and reached nobody.
        EXPECT_EQ(snapshot.sequence, 1u);
        EXPECT_EQ((co_await hub->status()).latestSequence, std::optional<std::uint64_t>(1));
        co_await hub->unsubscribe(second.id);
    });
}

TEST(WindowLaunchSnapshotHub, AConsumerThatGoesAwayEndsItsSubscription) {
    FakeWindowServer server;
    auto hub = server.hub();
    TestRuntime::run([&]() -> Task<void> {
        {
            auto subscription = co_await hub->subscribe();
            co_await nextSnapshot(subscription.stream);
        }
        // The stream's end removes the subscription on its own, and polling stops.
        co_await Concurrency::sleep(Concurrency::milliseconds(10));
        auto status = co_await hub->status();
        EXPECT_EQ(status.subscriberCount, 0u);
        EXPECT_FALSE(status.hasLoopTask);
    });
}

TEST(WindowLaunchSnapshotHub, TheInventoryKeepsOtherProcessesOrdinaryWindows) {
    const auto own = static_cast<std::int32_t>(Foundation::ProcessInfo::processInfo().processIdentifier());
    std::vector<WindowTools::CGWindowInfo> windows{
        windowRecord(1, 700, 0, CGSizeMake(52, 52)),     // exactly 52 passes
        windowRecord(2, 700, 0, CGSizeMake(51.9, 300)),  // too narrow
        windowRecord(3, 700, 0, CGSizeMake(300, 51.9)),  // too low
        windowRecord(4, own),                             // this program's
        windowRecord(5, 0),                               // no owner
        windowRecord(0, 700),                             // no number
        windowRecord(6, 700, 20),                         // a layer of its own
        windowRecord(7, 700, 25),
        windowRecord(8, 701, 3),                          // floating
        windowRecord(9, 702, 8),                          // modal panel
        windowRecord(10, 700),
    };
    std::map<std::int32_t, int> resolved;
    auto inventory = Hub::filteredInventory(windows, [&](std::int32_t pid) {
        ++resolved[pid];
        return Hub::ProcessMeta{pid, std::nullopt, {}};
    });
    std::vector<CGWindowID> kept;
    for (const auto& window : inventory.windows) {
        kept.push_back(window.windowNumber);
    }
    EXPECT_EQ(kept, (std::vector<CGWindowID>{1, 8, 9, 10}));
    EXPECT_EQ(resolved, (std::map<std::int32_t, int>{{700, 1}, {701, 1}, {702, 1}}));
    EXPECT_EQ(inventory.processMetaByPID.size(), 3u);
}

class WindowLaunchSnapshotHubProcesses : public TestSupport::InstalledWorld {
protected:
    WindowLaunchSnapshotHubProcesses() : TestSupport::InstalledWorld(TestSupport::editorWorld) {}
};

TEST_F(WindowLaunchSnapshotHubProcesses, ProcessChainsLeadToTheirApplication) {
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    Simulator::ProcessSpec helperSpec;
    helperSpec.name = "Helper";
    helperSpec.executablePath = "/Applications/Helper.app/Contents/MacOS/Helper";
    helperSpec.parent = editor;
    helperSpec.bundleIdentifier = "com.example.helper";
    helperSpec.localizedName = "Helper";
    helperSpec.isApplication = true;
    helperSpec.activationPolicy = Simulator::ActivationPolicy::accessory;
    auto helper = machine->startProcess(helperSpec);
    Simulator::ProcessSpec toolSpec;
    toolSpec.name = "tool";
    toolSpec.executablePath = "/usr/bin/tool";
    toolSpec.parent = helper;
    auto tool = machine->startProcess(toolSpec);

    auto launchedByLaunchd = Hub::resolveProcessMeta(editor);
    EXPECT_EQ(launchedByLaunchd.rootPID, editor);
    EXPECT_EQ(launchedByLaunchd.processLaunchDate, WindowTools::processStartDate(editor));
    EXPECT_EQ(launchedByLaunchd.bundleIdentifiers, (std::set<std::string>{"com.example.editor"}));

    auto child = Hub::resolveProcessMeta(tool);
    EXPECT_EQ(child.rootPID, editor);
    EXPECT_EQ(child.processLaunchDate, WindowTools::processStartDate(tool));
    EXPECT_EQ(child.bundleIdentifiers, (std::set<std::string>{"com.example.editor", "com.example.helper"}));

    auto gone = Hub::resolveProcessMeta(64000);
    EXPECT_EQ(gone, (Hub::ProcessMeta{64000, std::nullopt, {}}));
}

} // namespace WindowLaunchSnapshotHubTests
