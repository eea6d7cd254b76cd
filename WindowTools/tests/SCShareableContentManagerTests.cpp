/*
 * Exercises a manager that turns a window ID into a capture filter, built from a fetched list of
 * shareable content. Three things are kept between requests: the fetch under way, which requests
 * can join; its content, reused for thirty seconds; and the filters made from it, up to a hundred.
 * A notification about a destroyed window invalidates part of this state. The tests tell a reused
 * answer from a new one by comparing filters and by fetchCount(), which grows with each fetch,
 * failed ones included.
 */
#include "CaptureMac.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

namespace WindowToolsTesting {
namespace SCShareableContentManagerTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using FilterRef = WT::SCShareableContentManager::FilterRef;

// A manager of its own in every test, beside the shared one.
class SCShareableContentManager : public CaptureMac {
protected:
    std::shared_ptr<WT::SCShareableContentManager> manager = WT::SCShareableContentManager::make();

    // A request running as a task of its own on the main actor.
    Concurrency::TaskHandle<FilterRef> request(CGWindowID window) {
        // A coroutine lambda reads its captures from the closure and not from its own frame, so
        // the closure is moved into spawn and has to live there until the task ends. The captured
        // pointer keeps the manager alive for as long.
        auto operation = [manager = manager, window]() -> Task<FilterRef> {
            co_return co_await manager->contentFilter(window);
        };
        return Concurrency::spawn(Concurrency::MainActor::shared(), std::move(operation));
    }

    // The dictionary goes out as given, so a test can also post one that is malformed.
    static void postDestroyed(Foundation::PropertyListValue::Dictionary userInfo) {
        Foundation::NotificationCenter::defaultCenter().post("notifyAXWindowDidDestroyed", nullptr,
                                                             std::move(userInfo));
    }
};

TEST_F(SCShareableContentManager, ConcurrentRequestsShareOneFetchAndLaterOnesReuseIt) {
    TestRuntime::run([this]() -> Task<void> {
        auto main = window("Main");
        auto other = addWindow("Other");
        // Both tasks are started before either is awaited; awaiting the first here would let its
        // fetch finish and leave the second nothing to join.
        auto first = request(main);
        auto second = request(other);
        auto mainFilter = co_await first.value();
        auto otherFilter = co_await second.value();
        CO_ASSERT_TRUE(mainFilter && otherFilter);
        EXPECT_EQ(mainFilter->window()->windowID(), main);
        EXPECT_EQ(otherFilter->window()->windowID(), other);
        EXPECT_EQ(fetchCount(), 1u);

        auto again = co_await manager->contentFilter(main);
        EXPECT_EQ(again, mainFilter);
        EXPECT_EQ(fetchCount(), 1u);

        // Content that does not list a window is fetched again rather than failing.
        auto late = addWindow("Late");
        // This window was added after the fetch, so the kept content can't list it, although that
        // content is still young.
        auto lateFilter = co_await manager->contentFilter(late);
        EXPECT_TRUE(lateFilter);
        EXPECT_EQ(fetchCount(), 2u);
        // A window no fetch lists: nothing, and no error.
        auto missing = co_await manager->contentFilter(424242);
        EXPECT_FALSE(missing);
        EXPECT_EQ(fetchCount(), 3u);
    });
}

TEST_F(SCShareableContentManager, FetchedContentServesForThirtySeconds) {
    TestRuntime::run([this]() -> Task<void> {
        auto main = window("Main");
        // Three windows are needed: one that already has a filter could be answered from it, which
        // would say nothing about the age of the content.
        auto second = addWindow("Second");
        auto third = addWindow("Third");
        auto first = co_await manager->contentFilter(main);
        auto stored = Concurrency::ContinuousClock::now();
        CO_ASSERT_TRUE(first);

        // The content is still good at 29.999 seconds and no longer at exactly 30, so the limit
        // itself counts as expired.
        co_await Concurrency::sleepUntil(stored + Concurrency::seconds(30) - Concurrency::milliseconds(1));
        auto beforeExpiry = co_await manager->contentFilter(second);
        EXPECT_TRUE(beforeExpiry);
        EXPECT_EQ(fetchCount(), 1u);

        co_await Concurrency::sleepUntil(stored + Concurrency::seconds(30));
        auto atExpiry = co_await manager->contentFilter(third);
        EXPECT_TRUE(atExpiry);
        EXPECT_EQ(fetchCount(), 2u);
    });
}

TEST_F(SCShareableContentManager, ADestroyedWindowDuringAFetchLeavesItsWaitersWithNothing) {
    TestRuntime::run([this]() -> Task<void> {
        auto main = window("Main");
        auto kept = co_await manager->contentFilter(main);
        CO_ASSERT_TRUE(kept);
        auto late = addWindow("Late");
        // The first fetch doesn't list this window, so the request starts a second one. The 5 ms
        // wait is long enough for that fetch to begin and too short for it to end.
        auto stale = request(late);
        co_await Concurrency::sleep(Concurrency::milliseconds(5));
        CO_ASSERT_EQ(fetchCount(), 2u);

        // The notification names main, not the window being waited for. The fetch under way is
        // given up all the same, since its list may still contain the destroyed window.
        postDestroyed({{"windowID", static_cast<std::int64_t>(main)}});
        // A request after the invalidation does not join the fetch from before it.
        auto fresh = request(late);
        auto staleFilter = co_await stale.value();
        auto freshFilter = co_await fresh.value();
        EXPECT_FALSE(staleFilter);
        EXPECT_TRUE(freshFilter);
        EXPECT_EQ(fetchCount(), 3u);

        // The destroyed window's filter is gone; the fresh fetch's content makes a new one.
        auto remade = co_await manager->contentFilter(main);
        CO_ASSERT_TRUE(remade);
        EXPECT_NE(remade, kept);
        EXPECT_EQ(fetchCount(), 3u);
    });
}

TEST_F(SCShareableContentManager, ANotificationWithoutAUsableWindowNumberChangesNothing) {
    TestRuntime::run([this]() -> Task<void> {
        auto main = window("Main");
        auto kept = co_await manager->contentFilter(main);
        using Value = Foundation::PropertyListValue;
        // Several of these would hit the window if read carelessly. The fraction truncates to
        // main, 2^32 + main cut to 32 bits is main again, the text holds the right digits in the
        // wrong type, and the other key differs only in the case of one letter.
        const std::vector<std::pair<const char*, Value::Dictionary>> cases{
            {"no user info", {}},
            {"another key", {{"windowId", static_cast<std::int64_t>(main)}}},
            {"text", {{"windowID", std::to_string(main)}}},
            {"negative", {{"windowID", std::int64_t{-1}}}},
            {"beyond 32 bits", {{"windowID", (std::int64_t{1} << 32) + main}}},
            {"a fraction", {{"windowID", main + 0.5}}},
            {"a boolean", {{"windowID", true}}},
        };
        for (const auto& [name, userInfo] : cases) {
            postDestroyed(userInfo);
            auto again = co_await manager->contentFilter(main);
            EXPECT_EQ(again, kept) << name;
        }
        // Checked once for all seven cases: had one of them dropped the content, a further fetch
        // would show here.
        EXPECT_EQ(fetchCount(), 1u);

        // A whole number held as a real still names the window.
        postDestroyed({{"windowID", static_cast<double>(main)}});
        auto remade = co_await manager->contentFilter(main);
        EXPECT_NE(remade, kept);
        EXPECT_EQ(fetchCount(), 2u);
    });
}

TEST_F(SCShareableContentManager, KeepsTheFiltersOfTheHundredWindowsUsedLast) {
    TestRuntime::run([this]() -> Task<void> {
        // With "Main" this makes 101 windows, one more than the manager keeps filters for. All
        // exist before the first fetch, so its content lists every one of them.
        std::vector<CGWindowID> windows{window("Main")};
        for (int index = 1; index <= 100; ++index) {
            windows.push_back(addWindow("Window " + std::to_string(index)));
        }
        std::vector<FilterRef> filters;
        for (std::size_t index = 0; index < 100; ++index) {
            filters.push_back(co_await manager->contentFilter(windows[index]));
        }
        // A hit counts as a use, so the second window is now the least recently used.
        auto hit = co_await manager->contentFilter(windows[0]);
        EXPECT_EQ(hit, filters[0]);
        // The cache is full, so this pushes out the filter at index 1. From least to most recently
        // used the order is now 2, 3, up to 99, then 0 and 100.
        auto newest = co_await manager->contentFilter(windows[100]);
        EXPECT_TRUE(newest);

        // The two hits must come before index 1 is asked for again, since rebuilding that one
        // evicts another. They move 0 and 3 to the end and leave 2 as the next to go.
        auto first = co_await manager->contentFilter(windows[0]);
        auto fourth = co_await manager->contentFilter(windows[3]);
        auto second = co_await manager->contentFilter(windows[1]);
        EXPECT_EQ(first, filters[0]);
        EXPECT_EQ(fourth, filters[3]);
        EXPECT_TRUE(second);
        EXPECT_NE(second, filters[1]);
        // Rebuilding the second evicted the third, the least recently used by then; all from the one fetch.
        auto third = co_await manager->contentFilter(windows[2]);
        EXPECT_NE(third, filters[2]);
        // Eviction drops only the filter; the new ones are built from the content already held.
        EXPECT_EQ(fetchCount(), 1u);
    });
}

TEST_F(SCShareableContentManager, ACancelledRequestGetsNothingWhileTheSharedFetchGoesOn) {
    TestRuntime::run([this]() -> Task<void> {
        auto main = window("Main");
        auto pending = request(main);
        // By now the task is waiting on the fetch, so the cancellation ends one wait and not the
        // fetch. The cancelled request yields an empty filter and doesn't throw.
        co_await Concurrency::sleep(Concurrency::milliseconds(5));
        pending.cancel();
        auto cancelled = co_await pending.value();
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(fetchCount(), 1u);

        // The fetch finished for the others: its content serves the next request.
        auto after = co_await manager->contentFilter(main);
        EXPECT_TRUE(after);
        EXPECT_EQ(fetchCount(), 1u);

        // Cancelled before it starts: nothing, without a fetch.
        auto unlisted = addWindow("Unlisted");
        // The window has to be one the content doesn't list: main would be served without a fetch
        // anyway, and the unchanged count would prove nothing.
        auto early = request(unlisted);
        early.cancel();
        auto none = co_await early.value();
        EXPECT_FALSE(none);
        EXPECT_EQ(fetchCount(), 1u);
    });
}

TEST_F(SCShareableContentManager, AFailedFetchReachesEveryWaiterAndIsNotKept) {
    TestRuntime::run([this]() -> Task<void> {
        auto main = window("Main");
        auto other = addWindow("Other");
        // Only the next fetch fails, and this is set before either task starts. Both must share
        // that fetch, or the second would succeed.
        machine->failNextShareableContentRequest();
        // Turns the outcome into a value that can be compared: the error's code, or nullopt when a
        // filter request succeeds. Exceptions of other types pass through.
        auto attempt = [manager = manager](CGWindowID window) -> Task<std::optional<SCStreamErrorCode>> {
            try {
                co_await manager->contentFilter(window);
            } catch (const SCStreamError& error) {
                co_return error.code();
            }
            co_return std::nullopt;
        };
        // Each wrapper holds its own copy of attempt, because the coroutine reads manager from
        // that closure while it runs.
        auto first = Concurrency::spawn(Concurrency::MainActor::shared(), [attempt, main] { return attempt(main); });
        auto second = Concurrency::spawn(Concurrency::MainActor::shared(), [attempt, other] { return attempt(other); });
        auto firstError = co_await first.value();
        auto secondError = co_await second.value();
        EXPECT_EQ(firstError, SCStreamErrorCode::internalError);
        EXPECT_EQ(secondError, SCStreamErrorCode::internalError);
        EXPECT_EQ(fetchCount(), 1u);

        // The failure isn't remembered: the same window is fetched anew and found.
        auto recovered = co_await manager->contentFilter(main);
        EXPECT_TRUE(recovered);
        EXPECT_EQ(fetchCount(), 2u);
    });
}

} // namespace SCShareableContentManagerTests
} // namespace WindowToolsTesting
