#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Coding/EncodingError.hpp"
#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace UserDefaultsDataSyncerTests {

using Concurrency::seconds;
using Concurrency::Task;
using Concurrency::TestRuntime;
using CoreSupport::UserDefaultsDataSyncer;
using CoreSupport::UserDefaultsDataSyncerBase;

namespace {

struct Preference {
    std::string stage = "left";
    std::int64_t width = 0;
    // A value that cannot be written, as a record with a non-finite number cannot.
    bool encodable = true;
    friend bool operator==(const Preference&, const Preference&) = default;
};

void to_json(nlohmann::json& json, const Preference& preference) {
    if (!preference.encodable) {
        throw Foundation::EncodingError("width is not a finite number");
    }
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(preference.stage, {"stage"});
    container.encodeForAlternativeKeys(preference.width, {"width"});
}

void from_json(const nlohmann::json& json, Preference& preference) {
    CodingSupport::KeyedDecodingContainer container(json);
    preference.stage = container.decodeForAlternativeKeys<std::string>({"stage"});
    preference.width = container.decodeForAlternativeKeys<std::int64_t>({"width"});
}

const Preference fallback{"left", 0};

// A suite of its own for each test, and the syncers' view of it.
struct Store {
    std::string name = "SyncerTests." + Foundation::UUID().uuidString();
    std::shared_ptr<Foundation::UserDefaults> defaults = Foundation::UserDefaults::suite(name);

    std::string path() const {
        return Foundation::DefaultsDomain::folderPath() + "/" + Foundation::DefaultsDomain::fileName(name) + ".json";
    }

    std::shared_ptr<UserDefaultsDataSyncer<Preference>> syncer() const {
        return UserDefaultsDataSyncer<Preference>::make(fallback, defaults, "Preference");
    }
    std::optional<std::string> stored() const {
        auto data = defaults->dataForKey("com.quorvane.Deskloom.Preference");
        return data ? std::optional<std::string>(data->toString()) : std::nullopt;
    }
    void store(std::string_view text) const {
        defaults->set(Foundation::Data(text), "com.quorvane.Deskloom.Preference");
    }
};

// Counted across the rolled-over files too, so a count taken before a step stays comparable with one after it.
long logLinesFrom(std::string_view function) {
    auto lines = LogFiles::allLoggedLines();
    std::string marker = "] " + std::string(function) + " -> ";
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(marker) != std::string::npos; });
}

} // namespace

TEST(UserDefaultsDataSyncer, KeyAndSaveQueueCarryTheBundleIdentifier) {
    auto syncer = UserDefaultsDataSyncer<Preference>::make(fallback, "Default");
    EXPECT_EQ(syncer->cacheKey(), "com.quorvane.Deskloom.Default");
    EXPECT_EQ(syncer->saveQueueLabel(), "com.userDefaultsDataSyncer.save.com.quorvane.Deskloom.Default");
}

TEST(UserDefaultsDataSyncer, NothingStoredGivesTheDefaultAndWritesNothing) {
    TestRuntime::run([]() -> Task<void> {
        Store store;
        auto syncer = store.syncer();
        EXPECT_EQ(syncer->value(), fallback);
        UserDefaultsDataSyncerBase::flushAllPendingSaves();
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ(store.stored(), std::nullopt);
    });
}

TEST(UserDefaultsDataSyncer, QuickWritesAreSavedOnceHalfASecondAfterTheLast) {
    TestRuntime::run([]() -> Task<void> {
        Store store;
        auto syncer = store.syncer();
        syncer->setValue({"right", 1});
        co_await Concurrency::sleep(seconds(0.1));
        syncer->setValue({"right", 2});
        co_await Concurrency::sleep(seconds(0.1));
        syncer->modifyValue([](Preference& preference) { preference.width = 3; });
        EXPECT_EQ(syncer->value(), (Preference{"right", 3}));

        // The first two saves were due at 0.5 and 0.6 s and gave way to the third.
        co_await Concurrency::sleep(seconds(0.45));
        EXPECT_EQ(store.stored(), std::nullopt);
        co_await Concurrency::sleep(seconds(0.1));
        EXPECT_EQ(store.stored(), R"({"stage":"right","width":3})");
        EXPECT_EQ(store.syncer()->value(), (Preference{"right", 3}));
    });
}

TEST(UserDefaultsDataSyncer, ReloadDropsAPendingWriteAndTakesTheStoredValue) {
    TestRuntime::run([]() -> Task<void> {
        Store store;
        store.store(R"({"stage":"top","width":1})");
        auto syncer = store.syncer();
        syncer->setValue({"bottom", 2});
        co_await Concurrency::sleep(seconds(0.2));
        EXPECT_EQ(syncer->reload(), (Preference{"top", 1}));
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ(store.stored(), R"({"stage":"top","width":1})");
        EXPECT_EQ(syncer->value(), (Preference{"top", 1}));
    });
}

// A newer or damaged format must not cost the user the stored data: it stays for a later version to read.
TEST(UserDefaultsDataSyncer, UndecodableValueIsLoggedOnceAndKept) {
    Store store;
    store.store(R"({"stage":"top","width":"very wide"})");
    long before = logLinesFrom("readPersistedValue()");
    auto syncer = store.syncer();
    EXPECT_EQ(syncer->value(), fallback);
    EXPECT_EQ(syncer->value(), fallback);
    EXPECT_EQ(logLinesFrom("readPersistedValue()"), before + 1);
    EXPECT_EQ(store.stored(), R"({"stage":"top","width":"very wide"})");
}

TEST(UserDefaultsDataSyncer, UnencodableValueIsLoggedAndTheStoredDataStays) {
    TestRuntime::run([]() -> Task<void> {
        Store store;
        store.store(R"({"stage":"top","width":1})");
        long before = logLinesFrom("scheduleSaveLocked(_:generation:)");
        auto syncer = store.syncer();
        syncer->setValue({"bottom", 2, false});
        co_await Concurrency::sleep(seconds(0.6));
        EXPECT_EQ(store.stored(), R"({"stage":"top","width":1})");
        EXPECT_EQ(syncer->value(), (Preference{"bottom", 2, false}));
        EXPECT_EQ(logLinesFrom("scheduleSaveLocked(_:generation:)"), before + 1);
    });
}

// What the application does when it terminates: a change made just before is kept.
TEST(UserDefaultsDataSyncer, FlushWritesEveryPendingSaveAtOnce) {
    TestRuntime::run([]() -> Task<void> {
        Store first;
        Store second;
        first.syncer()->setValue({"right", 4});
        auto kept = second.syncer();
        kept->setValue({"top", 5});

        UserDefaultsDataSyncerBase::flushAllPendingSaves();
        EXPECT_EQ(first.stored(), R"({"stage":"right","width":4})");
        EXPECT_EQ(second.stored(), R"({"stage":"top","width":5})");
        EXPECT_EQ(first.syncer()->value(), (Preference{"right", 4}));

        // The delayed save finds nothing left to do and does not write over a later change.
        second.store(R"({"stage":"bottom","width":6})");
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ(second.stored(), R"({"stage":"bottom","width":6})");
    });
}

// A write that fails (here a folder stands where the suite's file goes) neither ends the process nor loses the
// change: it is logged and stays pending for the flush at termination.
TEST(UserDefaultsDataSyncer, AFailedWriteIsLoggedAndKeptForTheNextFlush) {
    TestRuntime::run([]() -> Task<void> {
        Store store;
        store.store(R"({"stage":"top","width":1})");
        std::filesystem::remove(store.path());
        std::filesystem::create_directory(store.path());
        long before = logLinesFrom("scheduleSaveLocked(_:generation:)");
        auto syncer = store.syncer();
        syncer->setValue({"bottom", 2});
        co_await Concurrency::sleep(seconds(0.6));
        EXPECT_EQ(logLinesFrom("scheduleSaveLocked(_:generation:)"), before + 1);
        EXPECT_EQ(syncer->value(), (Preference{"bottom", 2}));

        std::filesystem::remove(store.path());
        UserDefaultsDataSyncerBase::flushAllPendingSaves();
        EXPECT_EQ(store.stored(), R"({"stage":"bottom","width":2})");
    });
}

} // namespace UserDefaultsDataSyncerTests
