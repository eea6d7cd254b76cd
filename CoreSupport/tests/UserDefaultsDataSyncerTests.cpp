#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Coding/EncodingError.hpp"
#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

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

// The notifications a syncer posts about its saves, in order: "failed" (with whether it began a run of failures and
// its reason) and "recovered".
struct SaveNotices {
    std::mutex mutex;
    std::vector<std::string> seen;
    std::vector<std::string> reasons;
    std::optional<Foundation::NotificationCenter::ObserverToken> failed;
    std::optional<Foundation::NotificationCenter::ObserverToken> recovered;

    explicit SaveNotices(const void* syncer) {
        auto& center = Foundation::NotificationCenter::defaultCenter();
        failed = center.addObserver(std::string(UserDefaultsDataSyncerBase::saveFailedNotification), syncer,
                                    [this](const Foundation::Notification& notification) {
                                        std::lock_guard lock(mutex);
                                        auto first = notification.userInfo.at(
                                            std::string(UserDefaultsDataSyncerBase::firstFailureKey));
                                        seen.push_back(first == Foundation::PropertyListValue(true) ? "failed first"
                                                                                                    : "failed again");
                                        reasons.push_back(*notification.userInfo
                                                               .at(std::string(UserDefaultsDataSyncerBase::reasonKey))
                                                               .getIf<std::string>());
                                    });
        recovered = center.addObserver(std::string(UserDefaultsDataSyncerBase::saveRecoveredNotification), syncer,
                                       [this](const Foundation::Notification&) {
                                           std::lock_guard lock(mutex);
                                           seen.push_back("recovered");
                                       });
    }
    ~SaveNotices() {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*failed);
        Foundation::NotificationCenter::defaultCenter().removeObserver(*recovered);
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// On a full disk a save is told when it fails, kept and tried again at growing waits, told once for each write that
// fails, and told again when it is written at last; what is still unwritten at termination is named by the flush.
TEST(UserDefaultsDataSyncer, ASaveThatCannotBeWrittenIsToldKeptAndTriedAgainUntilItIsWritten) {
    TestRuntime::run([]() -> Task<void> {
        Store store;
        store.store(R"({"stage":"top","width":1})");
        auto syncer = store.syncer();
        syncer->setValueDescription("the stage");
        SaveNotices notices(syncer.get());
        const auto folder = Foundation::DefaultsDomain::folderPath();
        struct Clearing {
            ~Clearing() { Foundation::FileFaults::clear(); }
        } clearing;
        Foundation::FileFaults::set(folder, Foundation::FileFault::full);

        syncer->setValue({"bottom", 2});
        co_await Concurrency::sleep(seconds(0.6));
        EXPECT_EQ(notices.taken(), std::vector<std::string>{"failed first"});
        EXPECT_NE(notices.reasons.at(0).find("enough space"), std::string::npos) << notices.reasons.at(0);
        EXPECT_EQ(syncer->saveFailure(), notices.reasons.at(0));
        EXPECT_EQ(syncer->value(), (Preference{"bottom", 2}));
        // The retries (2 s, then 4 s later) fail quietly.
        co_await Concurrency::sleep(seconds(7));
        EXPECT_EQ(notices.taken().size(), 1u);
        syncer->setValue({"bottom", 3});
        co_await Concurrency::sleep(seconds(0.6));
        EXPECT_EQ(notices.taken(), (std::vector<std::string>{"failed first", "failed again"}));

        auto unsaved = UserDefaultsDataSyncerBase::flushAllPendingSaves();
        auto mine = std::find_if(unsaved.begin(), unsaved.end(),
                                 [&](const auto& value) { return value.cacheKey == syncer->cacheKey(); });
        CO_ASSERT_TRUE(mine != unsaved.end());
        EXPECT_EQ(mine->description, "the stage");
        EXPECT_EQ(mine->reason, notices.reasons.at(0));
        EXPECT_EQ(store.stored(), R"({"stage":"top","width":1})");

        // Room again: the next retry writes the newest value, with no change asked for.
        Foundation::FileFaults::clear(folder);
        co_await Concurrency::sleep(seconds(UserDefaultsDataSyncerBase::longestRetryDelay));
        EXPECT_EQ(store.stored(), R"({"stage":"bottom","width":3})");
        EXPECT_EQ(notices.taken(), (std::vector<std::string>{"failed first", "failed again", "recovered"}));
        EXPECT_EQ(syncer->saveFailure(), std::nullopt);
        EXPECT_EQ(syncer->flushPendingSave(), std::nullopt);
    });
}

} // namespace UserDefaultsDataSyncerTests
