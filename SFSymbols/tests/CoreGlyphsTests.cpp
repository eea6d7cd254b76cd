/*
 * Checks how the symbol lists are found, copied, read back and decoded, and which error the caller
 * sees when a step fails. A GlyphMac supplies a bundle that tests can hide, delay or strip of a
 * list, and TestRuntime runs each coroutine on a clock whose waits can be compared exactly. The
 * caching provider asks the bundle first and keeps a copy of what it gets; if the bundle fails, it
 * reads the copy, and without one it reports the bundle's error. The plist reader sits on top of a
 * provider and separates decoding failures from the provider's own.
 */
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Darwin/OSLog.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "SFSymbols/CoreGlyphs/CacheStorage.hpp"
#include "SFSymbols/CoreGlyphs/CachingCoreGlyphsDataProvider.hpp"
#include "SFSymbols/CoreGlyphs/CoreGlyphsBundleLoader.hpp"
#include "SFSymbols/CoreGlyphs/CoreGlyphsPlistReader.hpp"
#include "SFSymbols/CoreGlyphs/DescribeError.hpp"
#include "SFSymbols/Models/NameAvailabilityPlist.hpp"
#include "SFSymbols/Models/SymbolOrderPlist.hpp"
#include "SFSymbols/tests/SymbolTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unordered_set>

namespace CoreGlyphsTests {

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using SFSymbols::BundleCoreGlyphsDataProvider;
using SFSymbols::CacheStorage;
using SFSymbols::CachingCoreGlyphsDataProvider;
using SFSymbols::CoreGlyphsBundleLoader;
using SFSymbols::CoreGlyphsPlistReader;
using SymbolTestSupport::GlyphMac;

double glyphSecondsSince(Concurrency::Instant start) {
    return Concurrency::toSeconds(Concurrency::ContinuousClock::now() - start);
}

// The bytes of a list as the build wrote it into the glyph bundle.
Foundation::Data shippedList(const std::string& name) {
    // The bundle and the path are dereferenced without a check, so call this only while a GlyphMac
    // exists and its bundle is present and still holds the list.
    auto bundle = Foundation::Bundle::withIdentifier(CoreGlyphsBundleLoader::bundleIdentifier);
    return SymbolTestSupport::fileBytes(Foundation::URL::fileURLWithPath(*bundle->pathForResource(name, "plist")));
}

// A caching provider over the simulated Mac's bundle with its copies in a private folder.
std::shared_ptr<CachingCoreGlyphsDataProvider> cachingOverBundle(const Foundation::URL& copies) {
    return std::make_shared<CachingCoreGlyphsDataProvider>(std::make_shared<BundleCoreGlyphsDataProvider>(),
                                                           CacheStorage::make(copies));
}

// Runs one read to its end and hands back whatever it threw, of any type. A null result means that
// the read succeeded, and std::rethrow_exception must not be given one. The task is moved into the
// closure and awaited as an rvalue, which is why the lambda is mutable.
std::exception_ptr failureOf(Task<Foundation::Data> reading) {
    return TestRuntime::run([reading = std::move(reading)]() mutable -> Task<std::exception_ptr> {
        try {
            co_await std::move(reading);
        } catch (...) {
            co_return std::current_exception();
        }
        co_return nullptr;
    });
}

// Reads "release" as a name availability list and any other name as a symbol order list. Only the
// reader's own error type is caught; another exception leaves through run, and a successful read
// gives nullopt.
std::optional<CoreGlyphsPlistReader::ReadError> readListError(const CoreGlyphsPlistReader& reader, std::string name) {
    return TestRuntime::run([&reader, name]() -> Task<std::optional<CoreGlyphsPlistReader::ReadError>> {
        try {
            if (name == "release") {
                co_await reader.read<SFSymbols::NameAvailabilityPlist>(name);
            } else {
                co_await reader.read<SFSymbols::SymbolOrderPlist>(name);
            }
        } catch (const CoreGlyphsPlistReader::ReadError& error) {
            co_return error;
        }
        co_return std::nullopt;
    });
}

} // namespace

TEST(CoreGlyphsBundleLoader, LooksUpOnceWhenTheBundleIsThereAndAgainEveryHalfSecondUntilItIs) {
    GlyphMac mac;
    TestRuntime::run([&]() -> Task<void> {
        auto start = Concurrency::ContinuousClock::now();
        auto bundle = co_await CoreGlyphsBundleLoader::load(10);
        EXPECT_EQ(bundle.bundleIdentifier(), "com.apple.CoreGlyphs");
        EXPECT_EQ(glyphSecondsSince(start), 0.0);
        EXPECT_EQ(mac.bundles().lookupCount("com.apple.CoreGlyphs"), 1u);

        // Lookups are counted from the start of the test, and the first load has used one. This
        // load therefore misses at lookups 2 and 3 and succeeds at 4, with two waits of half a
        // second, 1.0 in all.
        mac.bundles().setGlyphBundlePresentFromLookup(4);
        start = Concurrency::ContinuousClock::now();
        co_await CoreGlyphsBundleLoader::load(10);
        EXPECT_DOUBLE_EQ(glyphSecondsSince(start), 1.0) << "found at the third lookup of this load, after two waits";
        EXPECT_EQ(mac.bundles().lookupCount("com.apple.CoreGlyphs"), 4u);
    });
}

TEST(CoreGlyphsBundleLoader, GivesUpAfterTheLastAttemptAndWhenCancelledWhileWaiting) {
    GlyphMac mac;
    mac.bundles().setGlyphBundlePresent(false);
    TestRuntime::run([&]() -> Task<void> {
        auto start = Concurrency::ContinuousClock::now();
        try {
            co_await CoreGlyphsBundleLoader::load(10);
            ADD_FAILURE() << "found an absent bundle";
        } catch (const CoreGlyphsBundleLoader::LoadError& error) {
            EXPECT_EQ(error, CoreGlyphsBundleLoader::LoadError::maxAttemptsExceeded());
            EXPECT_EQ(error.errorDescription(), "Failed loading bundle after maximum attempts");
            EXPECT_EQ(error.debugDescription(), error.errorDescription());
        }
        // Ten attempts have nine waits of half a second between them, 4.5 seconds; there is no
        // wait after the last attempt.
        EXPECT_DOUBLE_EQ(glyphSecondsSince(start), 4.5);
        EXPECT_EQ(mac.bundles().lookupCount("com.apple.CoreGlyphs"), 10u);

        auto waiting = Concurrency::spawn(Concurrency::MainActor::shared(), []() -> Task<std::string> {
            try {
                co_await CoreGlyphsBundleLoader::load(10);
            } catch (const CoreGlyphsBundleLoader::LoadError& error) {
                co_return error.errorDescription();
            }
            co_return "found";
        });
        // By 700 milliseconds the task has looked at 0 and at 500 and is in its second wait, which
        // would last until 1000. The cancellation must end that wait without the clock moving on.
        co_await Concurrency::sleep(Concurrency::milliseconds(700));
        start = Concurrency::ContinuousClock::now();
        waiting.cancel();
        auto outcome = co_await waiting.value();
        EXPECT_EQ(outcome, "Failed delaying attempt");
        EXPECT_EQ(glyphSecondsSince(start), 0.0) << "the wait ends at once";
    });
    // Equal errors must also hash alike, or the set would keep both copies of the first one and
    // hold three elements.
    std::unordered_set<CoreGlyphsBundleLoader::LoadError> distinct{CoreGlyphsBundleLoader::LoadError::maxAttemptsExceeded(),
                                                                   CoreGlyphsBundleLoader::LoadError::maxAttemptsExceeded(),
                                                                   CoreGlyphsBundleLoader::LoadError::failedDelayingAttempt()};
    EXPECT_EQ(distinct.size(), 2u);
}

TEST(CachingCoreGlyphsDataProvider, ReturnsTheBundlesBytesAndKeepsACopyOfThem) {
    GlyphMac mac;
    // Neither of the two nested folders exists yet, so storing the copy also has to create them.
    auto copies = SymbolTestSupport::freshFolder("copies").appendingPathComponent("SFSymbols/CoreGlyphs", true);
    auto provider = cachingOverBundle(copies);
    Darwin::OSLog::Recorder log;
    auto bytes = TestRuntime::run([&]() -> Task<Foundation::Data> { co_return co_await provider->data("symbol_order"); });
    EXPECT_EQ(bytes, shippedList("symbol_order"));
    // The unawaited write has run to its end before the run returned.
    EXPECT_EQ(SymbolTestSupport::fileBytes(copies.appendingPathComponent("symbol_order.plist")), bytes);
    EXPECT_TRUE(log.entries().empty());

    // With the bundle gone, the copy stands in, without a word.
    mac.bundles().setGlyphBundlePresent(false);
    // The bundle is tried first again, and the copy is read only after that load has given up. The
    // same bytes therefore come from another place, and falling back is not logged as an error.
    auto fromCopy = TestRuntime::run([&]() -> Task<Foundation::Data> { co_return co_await provider->data("symbol_order"); });
    EXPECT_EQ(fromCopy, bytes);
    EXPECT_TRUE(log.entries().empty());
}

TEST(CachingCoreGlyphsDataProvider, WithoutBundleAndCopyTheBundlesErrorIsWhatTheCallerSees) {
    GlyphMac mac;
    mac.bundles().setGlyphBundlePresent(false);
    auto copies = SymbolTestSupport::freshFolder("copies");
    auto provider = cachingOverBundle(copies);
    Darwin::OSLog::Recorder log;
    auto error = failureOf(provider->data("categories"));
    try {
        std::rethrow_exception(error);
    } catch (const CachingCoreGlyphsDataProvider::ReadError& failure) {
        EXPECT_EQ(failure.errorDescription(), "Failed loading from bundle and cache is unavailable. Original error: "
                                              "Failed loading bundle after maximum attempts");
        // The wrapped error keeps its own type, so a caller can still tell a failed bundle load
        // from other causes and need not search the message text.
        EXPECT_THROW(std::rethrow_exception(failure.underlyingError()), CoreGlyphsBundleLoader::LoadError);
    } catch (...) {
        ADD_FAILURE() << "another error: " << SFSymbols::describeError(error);
    }
    auto lines = log.messages("CacheStorage", "error");
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text of the cache error at the end of the line is left open.
    EXPECT_EQ(lines[0].rfind("Failed reading 'categories'. Bundle error: Failed loading bundle after maximum attempts. "
                             "Cache error: ",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(log.entries().front().subsystem, "SFSymbols");
}

TEST(CachingCoreGlyphsDataProvider, AMissingOrUnreadableListFallsBackToItsCopy) {
    GlyphMac mac;
    auto copies = SymbolTestSupport::freshFolder("copies");
    // The copy deliberately differs from the bundle's list, so the bytes returned below can only
    // have come from the copy.
    Foundation::Data("old order").write(copies.appendingPathComponent("symbol_order.plist"));
    auto provider = cachingOverBundle(copies);
    // The bundle itself is still found; only this list is gone from it. That is a different
    // failure from an absent bundle and must lead to the same fallback.
    mac.bundles().removeGlyphBundleResource("symbol_order.plist");
    auto bytes = TestRuntime::run([&]() -> Task<Foundation::Data> { co_return co_await provider->data("symbol_order"); });
    EXPECT_EQ(bytes.toString(), "old order");

    // The plain provider has no copy to turn to, so its error comes out unwrapped. The temporary
    // provider lives until the end of this full expression, by which time failureOf has finished
    // the read.
    auto error = failureOf(std::make_shared<BundleCoreGlyphsDataProvider>()->data("symbol_order"));
    try {
        std::rethrow_exception(error);
    } catch (const BundleCoreGlyphsDataProvider::ReadError& failure) {
        EXPECT_EQ(failure.errorCase(), BundleCoreGlyphsDataProvider::ReadError::Case::plistNotFound);
        EXPECT_EQ(failure.errorDescription(), "The property list 'symbol_order' was not found in the bundle.");
    }
    // A name is looked up among the bundle's resources; it never reaches outside them.
    error = failureOf(std::make_shared<BundleCoreGlyphsDataProvider>()->data("../Info"));
    EXPECT_EQ(SFSymbols::describeError(error), "The property list '../Info' was not found in the bundle.");
}

TEST(CachingCoreGlyphsDataProvider, ACancelledCallerStillGetsTheCopy) {
    GlyphMac mac;
    mac.bundles().setGlyphBundlePresent(false);
    auto copies = SymbolTestSupport::freshFolder("copies");
    Foundation::Data("kept").write(copies.appendingPathComponent("categories.plist"));
    auto provider = cachingOverBundle(copies);
    TestRuntime::run([&]() -> Task<void> {
        auto reading = Concurrency::spawn(Concurrency::MainActor::shared(), [provider]() -> Task<std::string> {
            co_return (co_await provider->data("categories")).toString();
        });
        // At 1200 milliseconds the loader has looked three times, at 0, 500 and 1000, and is
        // waiting for the fourth. Cancelling ends the bundle load early with an error, and reading
        // the copy must still work in the task that is already cancelled.
        co_await Concurrency::sleep(Concurrency::milliseconds(1200));
        reading.cancel();
        auto kept = co_await reading.value();
        EXPECT_EQ(kept, "kept");
    });
}

TEST(CachingCoreGlyphsDataProvider, AFolderThatCannotBeMadeCostsTheCopyOnlyAndIsTriedAgain) {
    GlyphMac mac;
    auto parent = SymbolTestSupport::freshFolder("blocked");
    auto copies = parent.appendingPathComponent("CoreGlyphs", true);
    // A plain file takes the path where the folder should go, so the folder cannot be created and
    // the copy cannot be stored, while the bundle's bytes are still at hand.
    Foundation::Data("a file in the way").write(Foundation::URL::fileURLWithPath(parent.path() + "/CoreGlyphs"));
    auto provider = cachingOverBundle(copies);
    auto read = [&] {
        return TestRuntime::run([&]() -> Task<Foundation::Data> { co_return co_await provider->data("categories"); });
    };
    EXPECT_EQ(read(), shippedList("categories"));
    std::filesystem::remove(parent.path() + "/CoreGlyphs");
    // The same provider object is used again, so a folder that failed once must not be remembered
    // as unusable. The check below finds the copy that the first read could not store.
    EXPECT_EQ(read(), shippedList("categories"));
    EXPECT_EQ(SymbolTestSupport::fileBytes(copies.appendingPathComponent("categories.plist")), shippedList("categories"));
}

TEST(CachingCoreGlyphsDataProvider, TheDefaultKeepsItsCopiesUnderApplicationSupport) {
    // The casts yield null for another type, so they check how the default is put together. No
    // list is read, and this test therefore needs no GlyphMac.
    auto provider = std::dynamic_pointer_cast<CachingCoreGlyphsDataProvider>(CachingCoreGlyphsDataProvider::makeDefault());
    ASSERT_TRUE(provider);
    EXPECT_TRUE(std::dynamic_pointer_cast<BundleCoreGlyphsDataProvider>(provider->dataProvider()));
    auto support = Foundation::FileManager::defaultManager()
                       .urls(Foundation::SearchPathDirectory::applicationSupportDirectory,
                             Foundation::SearchPathDomainMask::userDomainMask)
                       .front();
    EXPECT_EQ(provider->cacheStorage()->directory(),
              support.appendingPathComponent("SFSymbols", true).appendingPathComponent("CoreGlyphs", true));
    EXPECT_EQ(CacheStorage::defaultDirectory(), provider->cacheStorage()->directory());
}

TEST(CacheStorage, WritesReplaceTheCopyAndReadsOfAMissingCopyAreLoggedAsUnavailable) {
    auto folder = SymbolTestSupport::freshFolder("storage").appendingPathComponent("deep/CoreGlyphs", true);
    auto storage = CacheStorage::make(folder);
    Darwin::OSLog::Recorder log;
    TestRuntime::run([&]() -> Task<void> {
        co_await storage->write(Foundation::Data("one"), "categories");
        co_await storage->write(Foundation::Data("two"), "categories");
        // No bundle error is passed because the copy exists, and this read must succeed without
        // adding a log line.
        auto copy = co_await storage->read("categories", nullptr);
        EXPECT_EQ(copy.toString(), "two");
        // The error names "x" while the read asks for "symbol_search", so the log line shows which
        // name comes from the request and which from the bundle error.
        auto bundleError = std::make_exception_ptr(BundleCoreGlyphsDataProvider::ReadError::plistNotFound("x"));
        try {
            co_await storage->read("symbol_search", bundleError);
            ADD_FAILURE() << "read a copy that is not there";
        } catch (const CachingCoreGlyphsDataProvider::ReadError& error) {
            // Exception pointers compare equal only when they refer to the same exception object
            // or are both null, so the error must be passed on as it is and not rebuilt.
            EXPECT_EQ(error.underlyingError(), bundleError);
        }
    });
    EXPECT_EQ(std::filesystem::directory_iterator(folder.path())->path().filename(), "categories.plist")
        << "no temporary file is left behind";
    auto lines = log.messages("CacheStorage", "error");
    ASSERT_EQ(lines.size(), 1u);
    // The two full stops are expected: one ends the bundle error's own description, and the other
    // belongs to the log line around it.
    EXPECT_EQ(lines[0].rfind("Failed reading 'symbol_search'. Bundle error: The property list 'x' was not found in the "
                             "bundle.. Cache error: The file ",
                             0),
              0u)
        << lines[0];

    // A write that cannot make its folder fails with the file system's error.
    auto blocked = SymbolTestSupport::freshFolder("storage");
    // The file stands in the middle of the path given to the storage below, so its last folder
    // cannot be created. Here the storage is used directly, and the failure reaches the caller
    // instead of being swallowed.
    Foundation::Data("file").write(Foundation::URL::fileURLWithPath(blocked.path() + "/in-the-way"));
    auto failing = CacheStorage::make(blocked.appendingPathComponent("in-the-way/CoreGlyphs", true));
    TestRuntime::run([&]() -> Task<void> {
        bool failed = false;
        try {
            co_await failing->write(Foundation::Data("x"), "categories");
        } catch (const Foundation::Error&) {
            failed = true;
        }
        EXPECT_TRUE(failed);
    });
}

TEST(CoreGlyphsPlistReader, DecodesEitherFormAndTellsDecodingFailuresFromOthers) {
    using SymbolTestSupport::plistBytes;
    using Foundation::PropertyListValue;
    // The provider serves lists from memory by name. A name that is not in the map, such as
    // "missing" below, makes it throw the same error type as the bundle provider.
    auto provider = std::make_shared<SymbolTestSupport::ListProvider>(std::map<std::string, Foundation::Data>{
        {"xml", plistBytes(PropertyListValue::Array{"a", "b"}, Foundation::PropertyListFormat::xml)},
        {"binary", plistBytes(PropertyListValue::Array{"c"})},
        {"garbage", Foundation::Data("not a property list")},
        {"wrong", plistBytes(PropertyListValue::Dictionary{})},
        {"release",
         plistBytes(PropertyListValue::Dictionary{{"symbols", PropertyListValue::Dictionary{{"s", "2021.x"}}},
                                                  {"year_to_release", PropertyListValue::Dictionary{}}})},
    });
    // One reader serves all the reads below, the ones in this coroutine as well as those run
    // separately through readListError.
    CoreGlyphsPlistReader reader{provider};
    TestRuntime::run([&]() -> Task<void> {
        auto fromXML = co_await reader.read<SFSymbols::SymbolOrderPlist>("xml");
        auto fromBinary = co_await reader.read<SFSymbols::SymbolOrderPlist>("binary");
        EXPECT_EQ(fromXML.names, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(fromBinary.names, (std::vector<std::string>{"c"}));
        // The provider's own failure passes through unwrapped.
        bool passedThrough = false;
        try {
            co_await reader.read<SFSymbols::SymbolOrderPlist>("missing");
        } catch (const BundleCoreGlyphsDataProvider::ReadError&) {
            passedThrough = true;
        }
        EXPECT_TRUE(passedThrough);
    });
    // Three ways for decoding to fail: bytes that are no property list, a dictionary where an
    // array is expected, and a well-formed list holding a release that cannot be read. All three
    // must end in the same error case.
    for (const char* name : {"garbage", "wrong", "release"}) {
        auto error = readListError(reader, name);
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->errorCase(), CoreGlyphsPlistReader::ReadError::Case::decodingError) << name;
        ASSERT_TRUE(error->decodingErrorValue());
        // The reader's description is the decoding error's own, with nothing added around it. The
        // assertion before this guards the dereference.
        EXPECT_EQ(error->errorDescription(), error->decodingErrorValue()->errorDescription());
    }
    EXPECT_EQ(readListError(reader, "release")->decodingErrorValue()->debugDescription(), "Unexpected calendar release '2021.x'");

    // This case is built by hand, since the reads above do not produce it. Its description comes
    // from the wrapped exception's what().
    auto unknown = CoreGlyphsPlistReader::ReadError::unknownError(std::make_exception_ptr(std::runtime_error("odd")));
    EXPECT_EQ(unknown.errorCase(), CoreGlyphsPlistReader::ReadError::Case::unknownError);
    EXPECT_EQ(unknown.errorDescription(), "odd");
}

} // namespace CoreGlyphsTests
