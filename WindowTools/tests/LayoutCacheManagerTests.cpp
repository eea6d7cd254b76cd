/*
 * Checks a per-screen cache that remembers window frames in two layers: exact frames by window
 * number, which last for the run, and a stored guess by key, which outlives the manager. A frame
 * written with setFrame feeds both layers, and a lookup tries the exact one first. The managers
 * live in a shared registry, so the fixture clears it before and after the test.
 */
#include "WindowTools/Monitoring/LayoutCacheManager.hpp"

#include "MonitoringMac.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

namespace LayoutCacheManagerTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;

class LayoutCacheManager : public WindowToolsTesting::MonitoringMac {
protected:
    LayoutCacheManager() { WT::LayoutCacheManager::removeAllManagersForTesting(); }
    ~LayoutCacheManager() override { WT::LayoutCacheManager::removeAllManagersForTesting(); }
};

TEST_F(LayoutCacheManager, ThisRunsFramesComeFirstThenStoredGuesses) {
    TestRuntime::run([]() -> Task<void> {
        auto screens = NSScreen::screens();
        auto cache = WT::LayoutCacheManager::manager(*screens[0]);
        EXPECT_EQ(cache, WT::LayoutCacheManager::manager(*screens[0]));
        EXPECT_NE(cache, WT::LayoutCacheManager::manager(*screens[1]));

        cache->setFrame(CGRectMake(1, 2, 300, 200), 42, "Editor");
        cache->setFrame(CGRectMake(5, 5, 300, 200), 43, "Editor");
        EXPECT_EQ(cache->frame(42, "Editor", true), CGRectMake(1, 2, 300, 200));
        // Window 99 has no frame of its own, so the true flag lets it borrow the last one set
        // under "Editor", that of window 43. With false the lookup stays empty.
        EXPECT_EQ(cache->frame(99, "Editor", true), CGRectMake(5, 5, 300, 200));
        EXPECT_FALSE(cache->frame(99, "Editor", false));
        EXPECT_FALSE(cache->frame(99, "Other", true));

        // Stored in the display's own suite, "<key>-<display number>".
        co_await Concurrency::sleep(Concurrency::seconds(1));
        auto suite = Foundation::UserDefaults::suite(std::to_string(cache->displayID()));
        auto keys = suite->dictionaryRepresentation();
        auto stored = std::find_if(keys.begin(), keys.end(),
                                   [](const auto& entry) { return entry.first.ends_with(".heuristicCache"); });
        CO_ASSERT_TRUE(stored != keys.end());

        // A fresh manager (a restart) still has the guess, not the run's frames.
        WT::LayoutCacheManager::removeAllManagersForTesting();
        auto restarted = WT::LayoutCacheManager::manager(*screens[0]);
        EXPECT_EQ(restarted->frame(42, "Editor", true), CGRectMake(5, 5, 300, 200));

        // This frame fills both layers again. resetAll(false) then drops the guesses but keeps
        // window 42's own frame; resetAll(true) drops that too.
        restarted->setFrame(CGRectMake(7, 7, 10, 10), 42, "Editor");
        WT::LayoutCacheManager::resetAll(false);
        EXPECT_EQ(restarted->frame(42, "Editor", true), CGRectMake(7, 7, 10, 10));
        EXPECT_FALSE(restarted->frame(1, "Editor", true));
        WT::LayoutCacheManager::resetAll(true);
        EXPECT_FALSE(restarted->frame(42, "Editor", true));
    });
}

} // namespace LayoutCacheManagerTests
