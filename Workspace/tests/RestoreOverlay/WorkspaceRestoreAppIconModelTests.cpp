/*
 * Checks how a single app icon looks in each restore phase, which badge and cache key it gets, and
 * how icon images are fetched and kept. The cache tests work on one shared cache, so the fixture
 * empties it around each test, and the tests that load put their own coroutine in place of the
 * fetch. Those coroutines can suspend, which lets a test purge the cache or ask for another icon
 * while a load is still out.
 */
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreAppIconModel.hpp"
#include "Workspace/tests/RestoreOverlay/RestoreOverlayTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace WorkspaceRestoreAppIconModelTests {

using namespace RestoreOverlayTesting;
using Visual = Workspace::WorkspaceRestoreAppIconVisualState;
using Badge = Workspace::WorkspaceRestoreAppIconBadge;
using Cache = Workspace::WorkspaceRestoreAppIconCache;
using Identity = Workspace::RestoreAppIconIdentity;
using Concurrency::Task;

// Dimming applies just to pending windows of the active row; a pending window elsewhere is drawn
// in full and ignores the glint. Within the active row an entry order separates a started icon,
// which glows and pulses, from a waiting one, which follows the sweep. Reduced motion gives both a
// fixed look.
TEST(WorkspaceRestoreAppIconView, VisualStateTable) {
    struct Case {
        const char* name;
        Window window;
        bool active;
        bool reduceMotion;
        double glint;
        double pulse;
        Visual expected;
    };
    const auto waiting = overlayWindow("Mail");
    const auto started = overlayWindow("Mail", WindowPhase::pending, 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At the pulse's bottom, 0.28, scale 0.9952 and glow opacity 0.226 fit 0.97 + 0.09 × pulse and
    // 0.1 + 0.45 × pulse; at the top, 1, these give 1.06 and 0.55.
    const std::vector<Case> cases = {
        {"finished", overlayWindow("Mail", WindowPhase::finished, 1), true, false, 1, 1, {1, 1, 1, 0, 0, false, true}},
        {"warning", overlayWindow("Mail", WindowPhase::warning), false, false, 0, 1, {1, 1, 1, 0, 0, false, true}},
        {"pending elsewhere", waiting, false, false, 1, 1, {1, 1, 1, 0, 0, false, false}},
        {"waiting, no glint", waiting, true, false, 0, 1, {0.34, 0.94, 0.3, 0, 0, false, false}},
        {"waiting, full glint", waiting, true, false, 1, 1, {0.64, 0.985, 0.78, 0.32, 5.6, false, false}},
        {"glint 1.5 clamps", waiting, true, false, 1.5, 1, {0.64, 0.985, 0.78, 0.32, 5.6, false, false}},
        {"glint -0.2 clamps", waiting, true, false, -0.2, 1, {0.34, 0.94, 0.3, 0, 0, false, false}},
        {"glint NaN", waiting, true, false, nan, 1, {0.34, 0.94, 0.3, 0, 0, false, false}},
        {"reduce motion ignores the sweep", waiting, true, true, 1, 1, {0.34, 0.94, 0.3, 0, 0, false, false}},
        {"started, reduce motion", started, true, true, 0, 1, {1, 1.04, 1, 0.4, 8, false, false}},
        {"started, pulse top", started, true, false, 0, 1, {1, 1.06, 1, 0.55, 8, true, false}},
        {"started, pulse bottom", started, true, false, 0, 0.28, {0.28, 0.9952, 1, 0.226, 8, true, false}},
    };
    for (const auto& c : cases) {
        const auto state = Visual::make(c.window, 40, c.active, c.reduceMotion, c.glint, c.pulse);
        // A NaN glint must come out as no glint. If it leaked into a value, the comparison would
        // fail, because a NaN difference is not within any tolerance.
        EXPECT_NEAR(state.opacity, c.expected.opacity, 1e-12) << c.name;
        EXPECT_NEAR(state.scale, c.expected.scale, 1e-12) << c.name;
        EXPECT_NEAR(state.saturation, c.expected.saturation, 1e-12) << c.name;
        EXPECT_NEAR(state.glowOpacity, c.expected.glowOpacity, 1e-12) << c.name;
        EXPECT_NEAR(state.glowRadius, c.expected.glowRadius, 1e-12) << c.name;
        EXPECT_EQ(state.pulsing, c.expected.pulsing) << c.name;
        EXPECT_EQ(state.showsBadge, c.expected.showsBadge) << c.name;
    }
    // One pulse lasts 0.84 seconds: full at both ends, lowest in the middle.
    EXPECT_NEAR(Visual::pulseValue(0), 1, 1e-12);
    EXPECT_NEAR(Visual::pulseValue(0.42), 0.28, 1e-12);
    EXPECT_NEAR(Visual::pulseValue(0.84), 1, 1e-12);
}

TEST(WorkspaceRestoreAppIconView, BadgesAndCacheKeys) {
    struct Case {
        double size;
        double diameter;
        double offset;
    };
    // The diameter stays between 12 and 18: size 10 gets the same badge as 40, and size 200 the
    // same as 64.
    for (const auto& c : std::vector<Case>{{40, 12, 2}, {52, 15, 2}, {64, 18, 3}, {10, 12, 2}, {200, 18, 3}}) {
        const auto badge = Badge::forWindow(overlayWindow("Mail", WindowPhase::finished), c.size);
        // Ends the test before an empty badge is dereferenced below.
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->diameter, c.diameter) << c.size;
        EXPECT_EQ(badge->offset, c.offset) << c.size;
    }
    // A pending window has no badge. The phases success and finished carry different symbols, so
    // they can't be swapped in a test.
    EXPECT_FALSE(Badge::forWindow(overlayWindow("Mail"), 40));
    EXPECT_EQ(Badge::forWindow(overlayWindow("Mail", WindowPhase::finished), 40)->symbolName, "checkmark.circle");
    EXPECT_EQ(Badge::forWindow(overlayWindow("Mail", WindowPhase::success), 40)->symbolName, "minus.circle");
    EXPECT_EQ(Badge::forWindow(overlayWindow("Mail", WindowPhase::warning), 40)->symbolName,
              "exclamationmark.circle");

    // The file path is the key when a URL is known, the bundle identifier otherwise. The same
    // application with and without its URL is therefore two identities with two cache entries.
    const Identity withURL{"com.example.mail", Foundation::URL::fileURLWithPath("/Applications/Mail.app")};
    const Identity without{"com.example.mail", std::nullopt};
    EXPECT_EQ(withURL.cacheKey(), "/Applications/Mail.app");
    EXPECT_EQ(without.cacheKey(), "com.example.mail");
    EXPECT_NE(withURL, without);
    EXPECT_EQ(withURL, (Identity{"com.example.mail", Foundation::URL::fileURLWithPath("/Applications/Mail.app")}));
}

// The shared cache emptied and back on the workspace's fetch after each test.
class IconCacheFixture : public ::testing::Test {
protected:
    void SetUp() override { Cache::shared().purge(); }
    void TearDown() override {
        // The tests' fetchers capture locals by reference; one left in place would outlive them
        // and be called by a later load.
        Cache::shared().setFetcherForTesting(nullptr);
        Cache::shared().purge();
    }
};

using WorkspaceRestoreAppIconCacheTest = IconCacheFixture;

TEST_F(WorkspaceRestoreAppIconCacheTest, HoldsAtMost128AndForgetsTheOldest) {
    auto& cache = Cache::shared();
    // Two more than the cache holds, so the two oldest, key0 and key1, make room and key2 is now
    // the oldest.
    for (int index = 0; index < 130; ++index) {
        cache.setObject(NSImage::initWithSize(NSSize{16, 16}), "key" + std::to_string(index));
    }
    EXPECT_EQ(cache.count(), 128u);
    EXPECT_FALSE(cache.objectForKey("key0"));
    EXPECT_FALSE(cache.objectForKey("key1"));
    EXPECT_TRUE(cache.objectForKey("key2"));
    // Read after the inserts, so that the check below measures the purge alone: emptying the cache
    // raises the generation by one.
    const auto generation = cache.generation();
    cache.purge();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.generation(), generation + 1);
}

TEST_F(WorkspaceRestoreAppIconCacheTest, PurgeDuringALoadShowsButDoesNotCache) {
    auto& cache = Cache::shared();
    int fetches = 0;
    cache.setFetcherForTesting([&](std::string, std::optional<Foundation::URL>) -> Task<std::shared_ptr<NSImage>> {
        ++fetches;
        // Suspends the load first, so the purge happens in the middle of it rather than before it
        // begins.
        co_await Concurrency::MainActor::hop();
        // The overlay goes while the fetch is out.
        Cache::shared().purge();
        co_return NSImage::initWithSize(NSSize{16, 16});
    });
    const Identity mail{"com.example.mail", std::nullopt};
    std::shared_ptr<NSImage> image;
    Concurrency::TestRuntime::run([&]() -> Task<void> { image = co_await Cache::shared().cachedIcon(mail); });
    // The caller still gets its image, but storing it would refill a cache that was emptied in the
    // meantime.
    EXPECT_TRUE(image);
    EXPECT_EQ(cache.count(), 0u);

    // Without a purge the next load is cached, and a hit does not fetch again.
    cache.setFetcherForTesting([&](std::string, std::optional<Foundation::URL>) -> Task<std::shared_ptr<NSImage>> {
        ++fetches;
        co_return NSImage::initWithSize(NSSize{16, 16});
    });
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        auto first = co_await Cache::shared().cachedIcon(mail);
        auto second = co_await Cache::shared().cachedIcon(mail);
        // Compares pointers: the second call must hand back the very same image, not an equal one.
        EXPECT_EQ(first, second);
    });
    // Both fetchers raise the same counter: one fetch for the purged load, one for the first call
    // here and none for the second.
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(cache.count(), 1u);
}

TEST_F(WorkspaceRestoreAppIconCacheTest, LoaderDropsAStaleLoad) {
    std::map<std::string, std::shared_ptr<NSImage>> images = {{"com.example.mail", NSImage::initWithSize(NSSize{16, 16})},
                                                              {"com.example.notes", NSImage::initWithSize(NSSize{16, 16})}};
    Cache::shared().setFetcherForTesting(
        [&](std::string bundle, std::optional<Foundation::URL>) -> Task<std::shared_ptr<NSImage>> {
            // Keeps the fetch out long enough for the loader to be given another identity before
            // an image returns.
            co_await Concurrency::MainActor::hop();
            co_return images.at(bundle);
        });
    std::vector<std::shared_ptr<NSImage>> delivered;
    Concurrency::TestRuntime::run([&]() -> Task<void> {
        Workspace::WorkspaceRestoreAppIconLoader loader([&](auto image) { delivered.push_back(image); });
        loader.load({"com.example.mail", std::nullopt});
        // The identity changes before the first load is back.
        loader.load({"com.example.notes", std::nullopt});
        // Each turn gives way to the main actor, where the fetches resume, and then lets a
        // millisecond pass, so the loop can't starve the load it waits for.
        while (loader.isLoading()) {
            co_await Concurrency::MainActor::hop();
            co_await Concurrency::sleep(Concurrency::milliseconds(1));
        }
        // The same identity again starts nothing; another loader is served from the cache at once.
        loader.load({"com.example.notes", std::nullopt});
        Workspace::WorkspaceRestoreAppIconLoader second([&](auto image) { delivered.push_back(image); });
        second.load({"com.example.notes", std::nullopt});
        // Checked without a suspension in between, which proves the hit was served inside load
        // itself.
        EXPECT_FALSE(second.isLoading());
    });
    // One image per loader. A third would mean that the replaced load for mail was delivered or
    // that the repeated request delivered again.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0], images.at("com.example.notes"));
    EXPECT_EQ(delivered[1], images.at("com.example.notes"));
}

} // namespace WorkspaceRestoreAppIconModelTests
