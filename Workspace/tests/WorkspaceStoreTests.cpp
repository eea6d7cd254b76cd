#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/tests/FileSizeLimit.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "Workspace/Store/WorkspaceStoreError.hpp"
#include "Workspace/tests/WorkspaceStoreTesting.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace WorkspaceStoreTests {

using namespace WorkspaceTesting;
using Concurrency::seconds;
using Concurrency::Task;
using Concurrency::TestRuntime;
using CoreSupport::UserDefaultsDataSyncerBase;
using nlohmann::json;

namespace {

std::vector<std::string> names(const std::vector<WorkspaceProfile>& profiles) {
    std::vector<std::string> result;
    for (const auto& profile : profiles) result.push_back(profile.name);
    return result;
}

} // namespace

using WorkspaceStoreTest = StoreTest;

TEST_F(WorkspaceStoreTest, ProfilesSurviveARestartOfTheStore) {
    TestRuntime::run([this]() -> Task<void> {
        auto first = makeStore();
        EXPECT_TRUE(first->profiles().empty());
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ(stored(), std::nullopt); // a first launch writes nothing

        auto a = profileWithWindows("A", {window("com.example.a")});
        auto b = emptyProfile("B");
        first->setProfiles({a, b});
        co_await Concurrency::sleep(seconds(0.45));
        EXPECT_EQ(stored(), std::nullopt);
        co_await Concurrency::sleep(seconds(0.1));
        auto written = stored();
        CO_ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, json::array({encoded(a), encoded(b)}));
        EXPECT_EQ(suite()->dataForKey(key())->toString().find('\n'), std::string::npos); // compact

        // A change just before the application terminates is written by the flush at termination.
        EXPECT_TRUE(first->deleteProfile(a.id));
        UserDefaultsDataSyncerBase::flushAllPendingSaves();
        auto second = makeStore();
        EXPECT_EQ(second->profiles(), std::vector<WorkspaceProfile>{b});
    });
}

TEST_F(WorkspaceStoreTest, LegacyProfilesAreMigratedOnceTheCurrentSuiteHasNone) {
    TestRuntime::run([this]() -> Task<void> {
        json legacyWindow{{"uuid", "C0000000-0000-4000-8000-000000000001"},
                          {"appInfo", {{"pid", 512}, {"bundleIdentifier", "com.example.editor"}, {"localizedName", "Editor"}}},
                          {"display", storedDisplay("DISPLAY-A")}};
        json legacy = json::array({{{"id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
                                    {"name", "Old"},
                                    {"recordedAt", 100},
                                    {"windows", json::array({legacyWindow})}}});
        store(legacy.dump(), WorkspaceStore::legacySuiteName);

        auto store = makeStore();
        CO_ASSERT_EQ(store->profiles().size(), 1u);
        const auto& migrated = store->profiles()[0];
        EXPECT_EQ(migrated.name, "Old");
        EXPECT_EQ(migrated.displays.size(), 2u); // the connected displays
        CO_ASSERT_EQ(migrated.bindings.size(), 1u);
        EXPECT_EQ(migrated.bindings[0].windows[0].appInfo.bundleIdentifier, "com.example.editor");

        co_await Concurrency::sleep(seconds(0.6));
        EXPECT_EQ(stored(), json::array({encoded(migrated)}));
        EXPECT_EQ(suite(WorkspaceStore::legacySuiteName)->dataForKey(key())->toString(), legacy.dump());

        // With data in the current suite the legacy suite is not read, even when the list there is empty.
        store->setProfiles({});
        UserDefaultsDataSyncerBase::flushAllPendingSaves();
        store->loadProfiles();
        EXPECT_TRUE(store->profiles().empty());

        // Removing the current data and loading again migrates again (the companion import relies on it).
        suite()->removeObject(key());
        store->loadProfiles();
        EXPECT_EQ(names(store->profiles()), std::vector<std::string>{"Old"});
    });
}

TEST_F(WorkspaceStoreTest, EveryReplacementIsPublishedButViewsHearOnlyOfRealChanges) {
    onTheVirtualClock([&] {
        auto store = makeStore();
        int published = 0;
        auto subscription = store->profilesDidChange().sink([&] { ++published; });
        int viewChanges = 0;
        auto track = [&] {
            Observation::withObservationTracking([&] { (void)store->profiles(); }, [&] { ++viewChanges; });
        };

        auto a = emptyProfile("A");
        track();
        store->setProfiles({a});
        EXPECT_EQ(published, 1);
        EXPECT_EQ(viewChanges, 1);

        track();
        store->setProfiles({a});
        EXPECT_EQ(published, 2);
        EXPECT_EQ(viewChanges, 1);

        store->saveProfile(emptyProfile("Not in the list"));
        EXPECT_EQ(published, 2); // a profile not in the list is ignored silently
        EXPECT_FALSE(store->deleteProfile(Foundation::UUID()));
        EXPECT_EQ(store->updateSFSymbol(Foundation::UUID(), "star"), std::nullopt);
        EXPECT_EQ(store->updateSFSymbol(a.id, "star")->sfsymbol, "star");
        EXPECT_EQ(store->profiles()[0].sfsymbol, "star");
        EXPECT_EQ(published, 3);
    });
}

TEST_F(WorkspaceStoreTest, TheRegistryFollowsTheProfilesAndTerminatedApplications) {
    TestRuntime::run([this]() -> Task<void> {
        auto store = makeStore();
        auto kept = window("com.example.a");
        auto dropped = window("com.example.b");
        auto a = profileWithWindows("A", {kept, dropped});
        auto b = profileWithWindows("B", {window("com.example.c")});
        store->setProfiles({a, b});

        auto editor = *machine->processForBundleIdentifier("com.example.editor");
        auto launched = WindowTools::processStartDate(editor);
        AXLiveWindowSnapshot live;
        live.windowID = 7;
        live.snapshot.appInfo.pid = editor;
        live.processLaunchDate = launched;
        registry->reconcile({live});
        registry->replaceWindowIDs(a.id, {{kept.uuid, 1}, {dropped.uuid, 2}});
        registry->replaceWindowIDs(b.id, {{b.bindings[0].windows[0].uuid, 7}});

        a.bindings[0].windows = {kept};
        store->saveProfile(a);
        EXPECT_EQ(registry->windowIDs(a.id), (std::map<Foundation::UUID, CGWindowID>{{kept.uuid, 1}}));

        // The editor quits: its window goes, the others stay.
        machine->killProcess(editor);
        co_await Concurrency::sleep(seconds(0.01));
        EXPECT_TRUE(registry->windowIDs(b.id).empty());
        EXPECT_EQ(registry->windowIDs(a.id).size(), 1u);

        EXPECT_TRUE(store->deleteProfile(a.id));
        EXPECT_TRUE(registry->windowIDs(a.id).empty());
        EXPECT_EQ(names(store->profiles()), std::vector<std::string>{"B"});
    });
}

TEST_F(WorkspaceStoreTest, TwoProfilesCannotRestoreOnTheSameDisplay) {
    onTheVirtualClock([&] {
        auto store = makeStore();
        auto first = emptyProfile("Work");
        first.restoreOnDisplayConnection = "DISPLAY-B";
        auto second = emptyProfile("Home");
        auto unknown = emptyProfile("Elsewhere");
        unknown.restoreOnDisplayConnection = "DISPLAY-GONE";
        store->setProfiles({first, second, unknown});

        second.restoreOnDisplayConnection = "DISPLAY-B";
        try {
            store->saveProfile(second);
            ADD_FAILURE() << "a second profile took the display";
        } catch (const WorkspaceStoreError& error) {
            EXPECT_EQ(error.displayAutoRestoreConflict().displayIdentifier, "DISPLAY-B");
            EXPECT_EQ(error.displayAutoRestoreConflict().profileName, "Work");
            EXPECT_STREQ(error.what(), "Cannot enable automatic restore: External is already used by workspace “Work”.");
        }
        EXPECT_EQ(store->profiles()[1].restoreOnDisplayConnection, std::nullopt);
        EXPECT_NO_THROW(store->saveProfile(first));

        auto another = emptyProfile("Another");
        another.restoreOnDisplayConnection = "DISPLAY-GONE";
        try {
            store->validateDisplayAutoRestore(another);
            ADD_FAILURE();
        } catch (const WorkspaceStoreError& error) {
            EXPECT_STREQ(error.what(),
                         "Cannot enable automatic restore: Unknown display is already used by workspace “Elsewhere”.");
        }
        // A display that is not connected is named from the profiles' own records.
        another.displays = {TargetDisplay{display("DISPLAY-GONE"), {}}};
        try {
            store->validateDisplayAutoRestore(another);
            ADD_FAILURE();
        } catch (const WorkspaceStoreError& error) {
            EXPECT_EQ(error.displayAutoRestoreConflict().displayName, "DISPLAY-GONE name");
        }
    });
}

TEST_F(WorkspaceStoreTest, MovingProfiles) {
    onTheVirtualClock([&] {
        struct Case {
            std::set<std::int64_t> from;
            std::int64_t to;
            std::vector<std::string> expected;
            bool moved;
        };
        const std::vector<std::string> unchanged{"A", "B", "C"};
        const Case cases[] = {
            {{0}, 2, {"B", "A", "C"}, true},   {{2}, 0, {"C", "A", "B"}, true},  {{0}, 3, {"B", "C", "A"}, true},
            {{0, 2}, 2, {"B", "A", "C"}, true}, {{0}, 1, unchanged, false},     {{}, 0, unchanged, false},
            {{3}, 0, unchanged, false},        {{0}, 4, unchanged, false},      {{-1}, 0, unchanged, false},
        };
        for (const auto& test : cases) {
            auto store = makeStore();
            store->setProfiles({emptyProfile("A"), emptyProfile("B"), emptyProfile("C")}, false);
            int published = 0;
            auto subscription = store->profilesDidChange().sink([&] { ++published; });
            EXPECT_EQ(store->moveProfiles(test.from, test.to), test.moved) << test.to;
            EXPECT_EQ(names(store->profiles()), test.expected) << test.to;
            EXPECT_EQ(published, test.moved ? 1 : 0);
        }
    });
}

TEST_F(WorkspaceStoreTest, TheProfileOwningADesktopIsTheOneRecordedLast) {
    onTheVirtualClock([&] {
        auto onDesktop = [](const std::string& name, double recordedAt, int desktop) {
            auto profile = emptyProfile(name);
            profile.recordedAt = Foundation::Date{recordedAt};
            profile.displays = {TargetDisplay::currentDesktopsOf(WorkspaceDisplaySnapshot::currentDisplays()[0])};
            profile.bindings = {layout(profile.displays[0].display, {window("com.example.a")})};
            profile.assign(profile.bindings[0].id, profile.displays[0].desktops[static_cast<std::size_t>(desktop)].id);
            return profile;
        };
        auto store = makeStore();
        store->setProfiles({onDesktop("Early", 10, 0), onDesktop("Late", 20, 0), onDesktop("Same", 20, 0),
                            onDesktop("Second desktop", 5, 1), emptyProfile("Nowhere")});
        EXPECT_EQ(store->profileOwningSpace("SPACE-A1")->name, "Late");
        EXPECT_EQ(store->profileOwningSpace("SPACE-A2")->name, "Second desktop");
        EXPECT_EQ(store->profileOwningSpace("SPACE-B1"), std::nullopt);
    });
}

TEST_F(WorkspaceStoreTest, EnginesAreMadeOnFirstUseAndKept) {
    auto store = makeStore();
    WorkspaceStore::setRecorderFactory({});
    EXPECT_THROW(store->recorder(), std::logic_error);

    // A stand-in engine: the store hands out what the factory made and never looks inside.
    int made = 0;
    int engine = 0;
    std::weak_ptr<WorkspaceStore> handedTo;
    WorkspaceStore::setRecorderFactory([&](const std::shared_ptr<WorkspaceStore>& owner) {
        ++made;
        handedTo = owner;
        return std::shared_ptr<WorkspaceRecorder>(std::make_shared<int>(0), reinterpret_cast<WorkspaceRecorder*>(&engine));
    });
    auto recorder = store->recorder();
    EXPECT_EQ(recorder.get(), reinterpret_cast<WorkspaceRecorder*>(&engine));
    EXPECT_EQ(store->recorder(), recorder);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(handedTo.lock(), store);
    WorkspaceStore::setRecorderFactory({});
}

// Stored profiles that cannot be read are the user's only copy: they are copied under a key of their own before
// anything is written over them, the user is told where, and edits are saved again from then on.
TEST_F(WorkspaceStoreTest, ADamagedStoredListIsCopiedAndEditsAreSavedAfterIt) {
    TestRuntime::run([this]() -> Task<void> {
        const std::string damaged = R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","name":"No date"}])";
        store(damaged);
        auto store = makeStore();
        EXPECT_TRUE(store->profiles().empty());
        EXPECT_FALSE(store->hasUnreadableStoredProfiles());
        const auto backupKey = store->unreadableProfilesBackupKey();
        EXPECT_EQ(suite()->dataForKey(backupKey)->toString(), damaged);
        CO_ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find("could not be read"), std::string::npos);
        EXPECT_NE(alerts[0].find(backupKey), std::string::npos);

        store->setProfiles({emptyProfile("New")});
        co_await Concurrency::sleep(seconds(1));
        auto saved = stored();
        CO_ASSERT_TRUE(saved);
        EXPECT_EQ((*saved)[0]["name"], "New");
        EXPECT_EQ(suite()->dataForKey(backupKey)->toString(), damaged);
        EXPECT_EQ(alerts.size(), 1u);

        // Damaged again: the first copy stays and the new one takes the next key.
        this->store("not json");
        auto again = makeStore();
        EXPECT_EQ(suite()->dataForKey(backupKey)->toString(), damaged);
        EXPECT_EQ(suite()->dataForKey(backupKey + "-2")->toString(), "not json");
        CO_ASSERT_EQ(alerts.size(), 2u);
        EXPECT_NE(alerts[1].find(backupKey + "-2"), std::string::npos);
    });
}

// Without room for a copy the damaged list stays as it is: changes are kept in memory only, each one refused is told,
// and once a copy can be kept the next change is saved after it.
TEST_F(WorkspaceStoreTest, ADamagedListThatCannotBeCopiedIsNeverWrittenOver) {
    TestRuntime::run([this]() -> Task<void> {
        // Larger than the limit below, which is above the size log files roll at: no copy of it can be written meanwhile.
        const std::string damaged = "[" + std::string(2 << 20, ' ') + "{";
        store(damaged);
        std::shared_ptr<WorkspaceStore> store;
        {
            FileSizeLimit limit(3 << 19);
            store = makeStore();
            EXPECT_TRUE(store->hasUnreadableStoredProfiles());
            CO_ASSERT_EQ(alerts.size(), 1u);
            EXPECT_NE(alerts[0].find("no copy of them could be kept"), std::string::npos);
            store->setProfiles({emptyProfile("First")});
            store->setProfiles({emptyProfile("Second")});
            EXPECT_EQ(names(store->profiles()), std::vector<std::string>{"Second"});
            CO_ASSERT_EQ(alerts.size(), 3u);
            EXPECT_NE(alerts[1].find("was not saved"), std::string::npos);
            EXPECT_EQ(alerts[2], alerts[1]);
            co_await Concurrency::sleep(seconds(1));
            UserDefaultsDataSyncerBase::flushAllPendingSaves();
        }
        EXPECT_EQ(suite()->dataForKey(key())->toString(), damaged);
        const auto backupKey = store->unreadableProfilesBackupKey();
        EXPECT_FALSE(suite()->objectForKey(backupKey));

        store->setProfiles({emptyProfile("Third")});
        EXPECT_FALSE(store->hasUnreadableStoredProfiles());
        EXPECT_EQ(suite()->dataForKey(backupKey)->toString(), damaged);
        // The copy, and the word that the changes kept until now are saved.
        CO_ASSERT_EQ(alerts.size(), 5u);
        EXPECT_NE(alerts[3].find(backupKey), std::string::npos);
        EXPECT_EQ(alerts[4], "Your changes to your workspaces are saved now.");
        EXPECT_EQ((*stored())[0]["name"], "Third");
        // The copy is large: the suite's later writes in this process need not carry it.
        suite()->removeObject(backupKey);
    });
}

// The suite's whole file damaged reads as no stored data at all, which a first launch looks like: the store must
// not take it for one. The suite keeps the file beside itself, the store tells the user where, older profiles are
// not brought in over it, and the next change is saved.
TEST_F(WorkspaceStoreTest, AnUnreadableSuiteFileIsKeptAsideAndToldOf) {
    TestRuntime::run([this]() -> Task<void> {
        json legacy = json::array({{{"id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
                                    {"name", "Old"},
                                    {"recordedAt", 100},
                                    {"windows", json::array()}}});
        store(legacy.dump(), WorkspaceStore::legacySuiteName);
        store("[]");
        UserDefaultsDataSyncerBase::flushAllPendingSaves();
        const auto path = Foundation::DefaultsDomain::folderPath() + "/" + std::string(WorkspaceStore::suiteName) + ".json";
        auto whole = Foundation::Data::contentsOf(Foundation::URL::fileURLWithPath(path)).toString();
        const std::string damaged = whole.substr(0, whole.size() / 2);
        std::ofstream(path, std::ios::trunc | std::ios::binary) << damaged;

        auto store = makeStore();
        EXPECT_TRUE(store->profiles().empty());
        EXPECT_FALSE(store->hasUnreadableStoredProfiles());
        auto file = suite()->unreadableFile();
        CO_ASSERT_TRUE(file && file->copyPath);
        EXPECT_EQ(Foundation::Data::contentsOf(Foundation::URL::fileURLWithPath(*file->copyPath)).toString(), damaged);
        CO_ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find("could not be read"), std::string::npos);
        EXPECT_NE(alerts[0].find(*file->copyPath), std::string::npos);

        store->setProfiles({emptyProfile("New")});
        co_await Concurrency::sleep(seconds(1));
        EXPECT_EQ((*stored())[0]["name"], "New");
        EXPECT_EQ(Foundation::Data::contentsOf(Foundation::URL::fileURLWithPath(*file->copyPath)).toString(), damaged);
        // Told once: neither the store read again nor anyone else tells of it a second time.
        store->loadProfiles();
        EXPECT_EQ(alerts.size(), 1u);
        EXPECT_FALSE(suite()->takeUnreadableFileReport());
    });
}

TEST_F(WorkspaceStoreTest, AnOlderLayoutObjectIsReadWithItsNumbersAsWritten) {
    TestRuntime::run([this]() -> Task<void> {
        auto profile = storedProfile({{"bindings", json::array({json{{"id", "B0000000-0000-4000-8000-000000000001"},
                                                                     {"displaySnapshot", storedDisplay("D")},
                                                                     {"windows", json::array()},
                                                                     {"flowLayout", "@"}}})}});
        auto text = json::array({profile}).dump();
        text.replace(text.find(R"("@")"), 3, R"({"w": 123456789012345678901234567890})");
        store(text);
        auto store = makeStore();
        CO_ASSERT_EQ(store->profiles().size(), 1u);
        CO_ASSERT_EQ(store->profiles()[0].bindings.size(), 1u);
        EXPECT_EQ(store->profiles()[0].bindings[0].layoutSnapshot, R"({"w":123456789012345678901234567890})");
        co_return;
    });
}
// A read that leaves out damaged entries keeps the readable ones; as the store is read, a copy of what was stored is
// kept and the user told where it is, so the entries left out are not lost with the next save, and the person hears
// of them at launch, not at some later change.
TEST_F(WorkspaceStoreTest, APartlyDamagedProfileIsCopiedAndToldOfWhenItIsRead) {
    TestRuntime::run([this]() -> Task<void> {
        auto profile = emptyProfile("Damaged");
        profile.bindings = {layout(display("DISPLAY-A"), {window("com.example.a"), window("com.example.b")}),
                            layout(display("DISPLAY-B"), {window("com.example.c")})};
        profile.displays = {TargetDisplay{display("DISPLAY-A"), {}}, TargetDisplay{display("DISPLAY-B"), {}}};
        auto entry = encoded(profile);
        entry["bindings"][0]["windows"][1] = "not a window";
        entry["bindings"][1].erase("displaySnapshot");
        entry["displays"][1].erase("display");
        const std::string damaged = json::array({entry, encoded(emptyProfile("Other"))}).dump();
        store(damaged);

        auto store = makeStore();
        CO_ASSERT_EQ(names(store->profiles()), (std::vector<std::string>{"Damaged", "Other"}));
        auto read = store->profiles()[0];
        CO_ASSERT_EQ(read.bindings.size(), 1u);
        EXPECT_EQ(read.bindings[0].windows, std::vector<AXWindowSnapshot>{profile.bindings[0].windows[0]});
        EXPECT_EQ(read.displays, std::vector<TargetDisplay>{profile.displays[0]});
        EXPECT_FALSE(store->hasUnreadableStoredProfiles());
        const auto backupKey = store->unreadableProfilesBackupKey();
        EXPECT_EQ(suite()->dataForKey(backupKey)->toString(), damaged);
        CO_ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find("could not be read"), std::string::npos);
        EXPECT_NE(alerts[0].find(backupKey), std::string::npos);
        EXPECT_FALSE(store->hasPartlyReadStoredProfiles());

        read.name = "Renamed";
        store->saveProfile(read);
        EXPECT_EQ(alerts.size(), 1u);
        co_await Concurrency::sleep(seconds(1));
        auto saved = stored();
        CO_ASSERT_TRUE(saved);
        EXPECT_EQ(decoded<std::vector<WorkspaceProfile>>(*saved), store->profiles());
        EXPECT_EQ((*saved)[0]["name"], "Renamed");
        EXPECT_EQ((*saved)[0]["bindings"].size(), 1u);

        // A second damaged read keeps the first copy and adds its own.
        UserDefaultsDataSyncerBase::flushAllPendingSaves();
        auto again = entry;
        again["name"] = "Damaged again";
        const std::string secondDamaged = json::array({again}).dump();
        this->store(secondDamaged);
        auto second = makeStore();
        EXPECT_EQ(suite()->dataForKey(backupKey)->toString(), damaged);
        EXPECT_EQ(suite()->dataForKey(backupKey + "-2")->toString(), secondDamaged);
        CO_ASSERT_EQ(alerts.size(), 2u);
        EXPECT_NE(alerts[1].find(backupKey + "-2"), std::string::npos);

        // Saved without the entries left out, a read drops nothing and asks for no copy.
        second->setProfiles(second->profiles());
        UserDefaultsDataSyncerBase::flushAllPendingSaves();
        makeStore()->setProfiles({});
        EXPECT_EQ(alerts.size(), 2u);
        EXPECT_FALSE(suite()->objectForKey(backupKey + "-3"));
    });
}

// Read in part while no copy can be kept (the settings cannot be written): the user is told at once, each change is
// kept in memory and told as not saved, and once a copy can be kept the changes are stored without another change
// asked for, and the user told.
TEST_F(WorkspaceStoreTest, ChangesToAPartlyReadListThatCannotBeCopiedAreKeptToldAndStoredOnceTheyCanBe) {
    TestRuntime::run([this]() -> Task<void> {
        auto profile = emptyProfile("Damaged");
        profile.bindings = {layout(display("DISPLAY-A"), {window("com.example.a"), window("com.example.b")})};
        auto entry = encoded(profile);
        entry["bindings"][0]["windows"][1] = "not a window";
        const std::string damaged = json::array({entry}).dump();
        store(damaged);
        struct Clearing {
            ~Clearing() { Foundation::FileFaults::clear(); }
        } clearing;
        Foundation::FileFaults::set(Foundation::DefaultsDomain::folderPath(), Foundation::FileFault::readOnly);

        auto store = makeStore();
        EXPECT_TRUE(store->hasPartlyReadStoredProfiles());
        CO_ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find("no copy of your saved workspaces could be kept"), std::string::npos) << alerts[0];
        auto read = store->profiles()[0];
        read.name = "Renamed";
        store->saveProfile(read);
        read.name = "Renamed again";
        store->saveProfile(read);
        CO_ASSERT_EQ(alerts.size(), 3u);
        EXPECT_NE(alerts[1].find("was not saved"), std::string::npos) << alerts[1];
        EXPECT_NE(alerts[2].find("was not saved"), std::string::npos) << alerts[2];
        EXPECT_TRUE(store->refusedChangesReason());
        co_await Concurrency::sleep(seconds(10));
        EXPECT_EQ(suite()->dataForKey(key())->toString(), damaged);

        Foundation::FileFaults::clear();
        co_await Concurrency::sleep(seconds(UserDefaultsDataSyncerBase::longestRetryDelay));
        EXPECT_FALSE(store->refusedChangesReason());
        EXPECT_EQ(suite()->dataForKey(store->unreadableProfilesBackupKey())->toString(), damaged);
        auto saved = stored();
        CO_ASSERT_TRUE(saved);
        EXPECT_EQ((*saved)[0]["name"], "Renamed again");
        CO_ASSERT_TRUE(alerts.size() >= 5u);
        EXPECT_NE(alerts[alerts.size() - 2].find("could not be read"), std::string::npos);
        EXPECT_EQ(alerts.back(), "Your changes to your workspaces are saved now.");
    });
}

} // namespace WorkspaceStoreTests
