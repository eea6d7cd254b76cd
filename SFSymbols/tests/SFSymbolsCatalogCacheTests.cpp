/*
 * Checks how SFSymbolsCatalogCache answers a load: from memory, else from a property list on disk,
 * else by running the builder and writing the file for next time. CountingBuilder tells whether a
 * build ran, and a log recorder tells which file steps failed, so most tests compare these two
 * counts along with the returned catalogue. The file is tied to a format number and a system
 * version and refers to symbols by position, and the tests spoil each of these in turn. Loads that
 * overlap share one build, including its failure.
 */
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Darwin/OSLog.hpp"
#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "SFSymbols/Catalog/SFSymbolsCatalogCache.hpp"
#include "SFSymbols/tests/SymbolTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

namespace SFSymbolsCatalogCacheTests {

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using SFSymbols::SFSymbolsCatalogCache;
using Catalog = SFSymbols::SFSymbols;

// Small but telling: house is in both categories and star in one, so the positions written to the
// file differ per category. Shapes becomes icon 0 with members 0 and 1, home becomes icon 1 with
// member 1.
Catalog cacheSampleCatalog() {
    SFSymbols::SFSymbol star{"star", "star", {"favorite"}, {"shapes"}};
    SFSymbols::SFSymbol house{"house", "house", {}, {"home", "shapes"}};
    return Catalog{{star, house},
                   {SFSymbols::SFSymbolCategory{"shapes", "shapes", star, {star, house}},
                    SFSymbols::SFSymbolCategory{"home", "home", house, {house}}}};
}

// A builder that counts its runs and yields the sample after a wait, or fails.
struct CountingBuilder {
    // Held by shared pointer so that every builder made from this object, and any copy of it, adds
    // to the same count.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    bool fails = false;

    // The closure copies fails when it is made, so set the flag before calling this. It is read
    // again after the sleep through the closure, which therefore has to outlive the running build.
    SFSymbolsCatalogCache::Builder builder() const {
        return [runs = runs, fails = fails]() -> Task<Catalog> {
            ++*runs;
            // The wait keeps the build open long enough for a second load to arrive and join it.
            // The count is raised before it, so a failing run is counted too.
            co_await Concurrency::sleep(Concurrency::seconds(1));
            if (fails) {
                throw std::runtime_error("the lists are gone");
            }
            co_return cacheSampleCatalog();
        };
    }
};

// Each call has its own runtime run. What a second call finds in memory is therefore held by the
// cache object and not by the runtime.
Catalog loadOnce(const std::shared_ptr<SFSymbolsCatalogCache>& cache, const SFSymbolsCatalogCache::Builder& builder) {
    return TestRuntime::run([&]() -> Task<Catalog> { co_return co_await cache->load(builder); });
}

Foundation::URL cacheFile(const std::shared_ptr<SFSymbolsCatalogCache>& cache) {
    return cache->directory().appendingPathComponent("symbols.plist");
}

// Plants a file before the first load. The folder is created first because a fresh cache has not
// written anything yet.
void writeCacheFile(const std::shared_ptr<SFSymbolsCatalogCache>& cache, const SFSymbolsCatalogCache::CacheFile& file) {
    std::filesystem::create_directories(cache->directory().path());
    Foundation::PropertyListEncoder().encode(file).write(cacheFile(cache));
}

} // namespace

TEST(SFSymbolsCatalogCache, TheFirstLaunchBuildsAndWritesTheNextReadsTheFile) {
    // The nested folder does not exist yet, so the first load has to create it in order to write.
    auto folder = SymbolTestSupport::freshFolder("cache").appendingPathComponent("SFSymbols/Catalog", true);
    CountingBuilder counting;
    Darwin::OSLog::Recorder log;
    auto first = SFSymbolsCatalogCache::make(folder, "macOS-14.4.1");
    EXPECT_EQ(loadOnce(first, counting.builder()), cacheSampleCatalog());
    EXPECT_EQ(loadOnce(first, counting.builder()), cacheSampleCatalog()) << "then from memory";
    EXPECT_EQ(*counting.runs, 1);
    // One line for two loads: the first failed to read the absent file, the second was served from
    // memory and never looked.
    auto lines = log.messages("SFSymbolsCatalogCache", "debug");
    ASSERT_EQ(lines.size(), 1u);
    // Finding the text with rfind at position 0 is a starts-with test; the rest of the message is
    // left open because it depends on the folder.
    EXPECT_EQ(lines[0].rfind("Could not read symbols catalog cache: The file ", 0), 0u) << lines[0];

    // The file: binary, format 1, this system, categories by position.
    auto bytes = SymbolTestSupport::fileBytes(cacheFile(first));
    EXPECT_EQ(bytes.view().substr(0, 8), "bplist00");
    auto file = Foundation::PropertyListDecoder().decode<SFSymbolsCatalogCache::CacheFile>(bytes);
    EXPECT_EQ(file.formatVersion, 1);
    EXPECT_EQ(file.osVersion, "macOS-14.4.1");
    ASSERT_EQ(file.categories.size(), 2u);
    EXPECT_EQ(file.categories[0].iconIndex, 0);
    EXPECT_EQ(file.categories[0].symbolIndexes, (std::vector<std::int64_t>{0, 1}));

    // A new process on the same system reads the file; ids come back as the names and keys.
    auto next = SFSymbolsCatalogCache::make(folder, "macOS-14.4.1");
    EXPECT_EQ(loadOnce(next, counting.builder()), cacheSampleCatalog());
    EXPECT_EQ(*counting.runs, 1);
    EXPECT_EQ(log.messages("SFSymbolsCatalogCache", "debug").size(), 1u);
}

TEST(SFSymbolsCatalogCache, AFileOfAnotherSystemFormatOrWithABadPositionIsRebuilt) {
    // Pins the system version so that the string built by currentOSVersion() can be compared
    // exactly on any machine.
    SymbolTestSupport::SystemVersionScope system({14, 4, 1});
    EXPECT_EQ(SFSymbolsCatalogCache::currentOSVersion(), "macOS-14.4.1");
    {
        SymbolTestSupport::SystemVersionScope other({15, 0, 0});
        EXPECT_EQ(SFSymbolsCatalogCache::currentOSVersion(), "macOS-15.0.0");
    }
    // The matching file from which each case departs in a single field, so a rebuild can be put
    // down to that field alone.
    auto good = SFSymbolsCatalogCache::CacheFile(1, "macOS-14.4.1", cacheSampleCatalog());
    struct Case {
        const char* what;
        SFSymbolsCatalogCache::CacheFile file;
        bool silent;
    };
    auto olderSystem = good;
    olderSystem.osVersion = "macOS-14.4.0";
    auto laterFormat = good;
    laterFormat.formatVersion = 2;
    // The sample has two symbols, so the valid positions are 0 and 1. Position 2 is the first one
    // past the end, and -1 tests the lower bound of the signed index.
    auto iconPastTheEnd = good;
    iconPastTheEnd.categories[1].iconIndex = 2;
    auto negativeMember = good;
    negativeMember.categories[0].symbolIndexes = {0, -1};
    const Case cases[] = {{"an older system", olderSystem, true},
                          {"format 2", laterFormat, true},
                          {"an icon past the end", iconPastTheEnd, true},
                          {"a negative member", negativeMember, true}};
    for (const auto& sample : cases) {
        auto cache = SFSymbolsCatalogCache::make(SymbolTestSupport::freshFolder("cache"), "macOS-14.4.1");
        writeCacheFile(cache, sample.file);
        CountingBuilder counting;
        Darwin::OSLog::Recorder log;
        EXPECT_EQ(loadOnce(cache, counting.builder()), cacheSampleCatalog()) << sample.what;
        EXPECT_EQ(*counting.runs, 1) << sample.what;
        // These files decode well and are merely unusable, which is an ordinary event after a
        // system update, so nothing is logged. Only reading or writing errors leave a line.
        EXPECT_TRUE(log.entries().empty()) << sample.what;
        // Reading the file again shows that the rebuild replaced the rejected one; otherwise every
        // later launch would build again.
        auto rewritten = Foundation::PropertyListDecoder().decode<SFSymbolsCatalogCache::CacheFile>(
            SymbolTestSupport::fileBytes(cacheFile(cache)));
        EXPECT_EQ(rewritten.osVersion, "macOS-14.4.1") << sample.what;
        EXPECT_EQ(rewritten.formatVersion, 1) << sample.what;
    }
    EXPECT_EQ(good.makeCatalog(), cacheSampleCatalog());
    // A bad position makes the whole conversion fail, and no partial catalogue comes back.
    EXPECT_FALSE(iconPastTheEnd.makeCatalog());
}

TEST(SFSymbolsCatalogCache, AFileWithoutItsCategoriesFailsToDecodeAndIsRebuilt) {
    auto cache = SFSymbolsCatalogCache::make(SymbolTestSupport::freshFolder("cache"), "macOS-15.0.0");
    std::filesystem::create_directories(cache->directory().path());
    // Format and system both match, so the absent categories key is the only cause of the rebuild.
    // Unlike a version mismatch, this is a decoding error and is logged.
    Foundation::PropertyListEncoder().encode(Foundation::PropertyListValue(Foundation::PropertyListValue::Dictionary{
        {"formatVersion", 1}, {"osVersion", "macOS-15.0.0"}, {"symbols", Foundation::PropertyListValue::Array{}}}))
        .write(cacheFile(cache));
    CountingBuilder counting;
    Darwin::OSLog::Recorder log;
    loadOnce(cache, counting.builder());
    EXPECT_EQ(*counting.runs, 1);
    auto lines = log.messages("SFSymbolsCatalogCache", "debug");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("missing"), std::string::npos) << lines[0];
}

TEST(SFSymbolsCatalogCache, ConcurrentFirstLoadsShareOneBuildAndOneWrite) {
    // A plain file where the folder should be: every write attempt leaves a line, so the lines count the writes.
    auto parent = SymbolTestSupport::freshFolder("cache");
    Foundation::Data("in the way").write(Foundation::URL::fileURLWithPath(parent.path() + "/Catalog"));
    auto cache = SFSymbolsCatalogCache::make(parent.appendingPathComponent("Catalog", true), "macOS-15.0.0");
    CountingBuilder counting;
    Darwin::OSLog::Recorder log;
    TestRuntime::run([&]() -> Task<void> {
        // Both spawned tasks use this one closure and its references, so both are awaited before
        // the block ends.
        auto load = [&]() -> Task<Catalog> {
            auto loading = cache->load(counting.builder());
            co_return co_await std::move(loading);
        };
        // Both start before either is awaited. The first load is still inside the builder's one
        // second sleep when the second comes, which is what lets the second join.
        auto first = Concurrency::spawn(Concurrency::MainActor::shared(), load);
        auto second = Concurrency::spawn(Concurrency::MainActor::shared(), load);
        auto one = co_await first.value();
        auto other = co_await second.value();
        EXPECT_EQ(one, cacheSampleCatalog());
        EXPECT_EQ(other, cacheSampleCatalog());
    });
    EXPECT_EQ(*counting.runs, 1);
    // Each load looked for the file before joining the build; one write was tried.
    auto lines = log.messages("SFSymbolsCatalogCache", "debug");
    // Two failed reads plus one failed write. A second build would add a fourth line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Could not read symbols catalog cache: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Could not read symbols catalog cache: ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("Could not write symbols catalog cache: ", 0), 0u);
}

TEST(SFSymbolsCatalogCache, AFailedBuildReachesEveryJoinerAndTheNextLoadTriesAgain) {
    auto cache = SFSymbolsCatalogCache::make(SymbolTestSupport::freshFolder("cache"), "macOS-15.0.0");
    CountingBuilder failing;
    failing.fails = true;
    TestRuntime::run([&]() -> Task<void> {
        // Turns the outcome into a string so that the two loads can be compared after both have
        // ended. Any other exception type passes through and fails the test.
        auto load = [&]() -> Task<std::string> {
            try {
                auto loading = cache->load(failing.builder());
                co_await std::move(loading);
            } catch (const std::runtime_error& error) {
                co_return error.what();
            }
            co_return "loaded";
        };
        auto first = Concurrency::spawn(Concurrency::MainActor::shared(), load);
        auto second = Concurrency::spawn(Concurrency::MainActor::shared(), load);
        auto one = co_await first.value();
        auto other = co_await second.value();
        EXPECT_EQ(one, "the lists are gone");
        EXPECT_EQ(other, "the lists are gone");
    });
    // Both loads saw the error although the builder ran once. The load below has to run its own
    // builder, which shows that the failed build was not kept.
    EXPECT_EQ(*failing.runs, 1);
    CountingBuilder working;
    EXPECT_EQ(loadOnce(cache, working.builder()), cacheSampleCatalog());
    EXPECT_EQ(*working.runs, 1);
}

TEST(SFSymbolsCatalogCache, AFileInThePlaceOfTheFolderCostsOnlyTheFile) {
    auto parent = SymbolTestSupport::freshFolder("cache");
    Foundation::Data("in the way").write(Foundation::URL::fileURLWithPath(parent.path() + "/Catalog"));
    auto cache = SFSymbolsCatalogCache::make(parent.appendingPathComponent("Catalog", true), "macOS-15.0.0");
    CountingBuilder counting;
    Darwin::OSLog::Recorder log;
    EXPECT_EQ(loadOnce(cache, counting.builder()), cacheSampleCatalog());
    auto lines = log.messages("SFSymbolsCatalogCache", "debug");
    // The first line is the failed read, the second the failed write. Neither keeps the built
    // catalogue from being returned.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("Could not write symbols catalog cache: ", 0), 0u) << lines[1];
    EXPECT_EQ(SFSymbolsCatalogCache::defaultDirectory().lastPathComponent(), "Catalog");
}

} // namespace SFSymbolsCatalogCacheTests
