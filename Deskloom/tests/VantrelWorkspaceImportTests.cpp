#include "Deskloom/Settings/VantrelWorkspaceImport.hpp"
#include "Deskloom/Settings/VantrelWorkspaceImportView.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"

#include <QLabel>
#include <QPushButton>

namespace VantrelWorkspaceImportTests {

using Concurrency::Task;
using Import = Deskloom::VantrelWorkspaceImport;
using Foundation::Data;
using Foundation::PropertyListValue;
using SettingsTesting::SettingsViewTest;

constexpr std::string_view current = "WorkspaceStoreV2";
constexpr std::string_view legacy = "WorkspaceStore";

std::shared_ptr<Foundation::UserDefaults> suite(std::string_view name) { return Foundation::UserDefaults::suite(name); }

Data profilesData(const std::vector<std::string>& names) {
    std::vector<Workspace::WorkspaceProfile> profiles;
    for (const auto& name : names) {
        Workspace::WorkspaceProfile profile;
        profile.name = name;
        profiles.push_back(profile);
    }
    return Foundation::JSONEncoder().encode(profiles);
}

// Hand-written suites: this program's key belongs to the fixture's store; the companion's key is shared by every
// test, so it is cleared before and after each.
class VantrelImportTest : public SettingsViewTest {
protected:
    VantrelImportTest() { clearCompanion(); }
    ~VantrelImportTest() override { clearCompanion(); }
    static void clearCompanion() {
        for (auto name : Import::suiteNames) {
            suite(name)->removeObject(Import::companionProfilesKey);
        }
    }
    std::string storeName() const { return store->storeName(); }
    std::string ownKey() const { return Import::ownProfilesKey(storeName()); }
    std::string backupKey() const { return Import::importBackupKey(storeName()); }
    void setOwn(std::string_view suiteName, const PropertyListValue& value) const { suite(suiteName)->set(value, ownKey()); }
    static void setCompanion(std::string_view suiteName, const PropertyListValue& value) {
        suite(suiteName)->set(value, Import::companionProfilesKey);
    }
    std::optional<PropertyListValue> own(std::string_view suiteName) const { return suite(suiteName)->objectForKey(ownKey()); }
};

class VantrelWorkspaceImport : public VantrelImportTest {};
class VantrelWorkspaceImportView : public VantrelImportTest {};

TEST_F(VantrelWorkspaceImport, OwnListAndCompanionListDecideTheOffer) {
    const auto one = profilesData({"Work"});
    const auto two = profilesData({"Work", "Home"});
    struct Case {
        const char* label;
        std::vector<std::pair<std::string_view, PropertyListValue>> own;
        std::vector<std::pair<std::string_view, PropertyListValue>> companion;
        bool noOwnProfiles;
        std::optional<std::pair<std::int64_t, std::string_view>> offer;
    };
    const std::vector<Case> cases = {
        {"nothing stored", {}, {}, true, std::nullopt},
        {"companion in the current suite", {}, {{current, one}}, true, {{1, current}}},
        {"own empty list counts as none", {{current, Data("[]")}}, {{current, two}}, true, {{2, current}}},
        {"own list present", {{current, one}}, {{current, two}}, false, std::nullopt},
        {"own invalid JSON counts as present", {{current, Data("[{")}}, {{current, one}}, false, std::nullopt},
        {"own value not data counts as present", {{legacy, "text"}}, {{current, one}}, false, std::nullopt},
        {"own JSON object counts as present", {{current, Data("{}")}}, {{current, one}}, false, std::nullopt},
        {"companion only in the legacy suite", {}, {{legacy, two}}, true, {{2, legacy}}},
        {"an empty companion list in the current suite hides the legacy one",
         {},
         {{current, Data("[]")}, {legacy, two}},
         true,
         std::nullopt},
        {"companion value not data", {}, {{current, "[1]"}}, true, std::nullopt},
        {"companion invalid JSON", {}, {{current, Data("[1,")}}, true, std::nullopt},
        {"companion not an array", {}, {{current, Data("{\"a\": 1}")}}, true, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        for (auto name : Import::suiteNames) {
            suite(name)->removeObject(ownKey());
        }
        clearCompanion();
        for (const auto& [name, value] : test.own) {
            setOwn(name, value);
        }
        for (const auto& [name, value] : test.companion) {
            setCompanion(name, value);
        }
        EXPECT_EQ(Import::hasNoOwnProfiles(storeName()), test.noOwnProfiles);
        auto offer = Import::detectCompanionList(storeName());
        ASSERT_EQ(offer.has_value(), test.offer.has_value());
        if (offer) {
            EXPECT_EQ(offer->profileCount, test.offer->first);
            EXPECT_EQ(offer->suiteName, test.offer->second);
            EXPECT_EQ(PropertyListValue(offer->data), suite(offer->suiteName)->objectForKey(
                                                          Import::companionProfilesKey));
        }
    }
}

TEST_F(VantrelWorkspaceImport, ImportFromTheLegacySuiteRemovesTheEmptyCurrentListAndLeavesTheCompanionAlone) {
    const auto companion = profilesData({"Work", "Home"});
    setOwn(current, Data("[]"));
    setCompanion(legacy, companion);
    auto offer = Import::detectCompanionList(storeName());
    ASSERT_TRUE(offer);
    offer->performImport(storeName());
    EXPECT_EQ(own(legacy), PropertyListValue(companion));
    EXPECT_FALSE(own(current));
    // An empty list is not worth keeping.
    EXPECT_FALSE(suite(current)->objectForKey(backupKey()));
    EXPECT_FALSE(suite(legacy)->objectForKey(backupKey()));
    EXPECT_EQ(suite(legacy)->objectForKey(Import::companionProfilesKey), PropertyListValue(companion));
}

TEST_F(VantrelWorkspaceImport, AnOwnLegacyListSurvivesAsABackupNeverOverAnEarlierOne) {
    const auto ownLegacy = profilesData({"Mine"});
    const auto earlier = profilesData({"Older"});
    const auto companion = profilesData({"Theirs"});
    setOwn(current, Data("[]"));
    setOwn(legacy, ownLegacy);
    suite(legacy)->set(earlier, backupKey());
    setCompanion(legacy, companion);

    auto offer = Import::detectCompanionList(storeName());
    ASSERT_TRUE(offer);
    offer->performImport(storeName());

    EXPECT_EQ(own(legacy), PropertyListValue(companion));
    EXPECT_EQ(suite(legacy)->objectForKey(backupKey()), PropertyListValue(earlier));
    EXPECT_EQ(suite(legacy)->objectForKey(backupKey() + "-2"), PropertyListValue(ownLegacy));
    suite(legacy)->removeObject(backupKey());
    suite(legacy)->removeObject(backupKey() + "-2");
}

TEST_F(VantrelWorkspaceImport, ABackupThatCannotBeWrittenRefusesTheImportAndChangesNothing) {
    const auto ownLegacy = profilesData({"Mine"});
    const auto companion = profilesData({"Theirs"});
    setOwn(current, Data("[]"));
    setOwn(legacy, ownLegacy);
    setCompanion(legacy, companion);
    auto offer = Import::detectCompanionList(storeName());
    ASSERT_TRUE(offer);

    std::vector<std::string> attempted;
    const Foundation::CocoaError refused(Foundation::CocoaError::Code::fileWriteOutOfSpace);
    try {
        offer->performImport(storeName(), [&](Foundation::UserDefaults&, const PropertyListValue& value,
                                              const std::string& key) {
            EXPECT_EQ(value, PropertyListValue(ownLegacy));
            attempted.push_back(key);
            throw refused;
        });
        FAIL() << "the import went on without its backup";
    } catch (const Foundation::CocoaError& error) {
        EXPECT_EQ(error.code(), refused.code()) << "the write's own error reaches the caller";
    }
    EXPECT_EQ(attempted, std::vector<std::string>{backupKey()});
    EXPECT_EQ(own(legacy), PropertyListValue(ownLegacy));
    EXPECT_EQ(own(current), PropertyListValue(Data("[]"))) << "the current key is not dropped either";
    EXPECT_FALSE(suite(legacy)->objectForKey(backupKey()));
    EXPECT_EQ(suite(legacy)->objectForKey(Import::companionProfilesKey), PropertyListValue(companion));
}

TEST_F(VantrelWorkspaceImport, ARefusedImportChangesNothing) {
    const auto mine = profilesData({"Mine"});
    setOwn(current, mine);
    Import offer{1, std::string(current), profilesData({"Theirs"})};
    try {
        offer.performImport(storeName());
        FAIL() << "the import was not refused";
    } catch (const Foundation::CocoaError& error) {
        EXPECT_EQ(error.code(), Foundation::CocoaError::Code::fileWriteFileExists);
    }
    EXPECT_EQ(own(current), PropertyListValue(mine));
}

TEST_F(VantrelWorkspaceImportView, OffersTheCountAndImportsTheSameBytesIntoTheStore) {
    run([&]() -> Task<void> {
        const auto companion = profilesData({"Work"});
        setCompanion(current, companion);
        auto* view = new Deskloom::VantrelWorkspaceImportView(store);
        show(view, CGSizeMake(480, 240));
        co_await settle();
        CO_ASSERT_TRUE(view->showsOffer());
        EXPECT_EQ(view->countLabel()->text().toStdString(), "1 workspaces available to import");
        EXPECT_EQ(view->importButton()->text().toStdString(), "Import from Vantrel");

        view->importButton()->click();
        co_await settle();
        EXPECT_EQ(own(current), PropertyListValue(companion));
        CO_ASSERT_EQ(store->profiles().size(), 1u);
        EXPECT_EQ(store->profiles().front().name, "Work");
        EXPECT_FALSE(view->showsOffer());
        EXPECT_FALSE(view->importError());
    });
}

TEST_F(VantrelWorkspaceImportView, TheOfferFollowsTheApplicationBecomingActive) {
    run([&]() -> Task<void> {
        auto* view = new Deskloom::VantrelWorkspaceImportView(store);
        show(view, CGSizeMake(480, 240));
        co_await settle();
        EXPECT_FALSE(view->showsOffer());
        setCompanion(legacy, profilesData({"A", "B", "C"}));
        Foundation::NotificationCenter::defaultCenter().post(NSApplicationDidBecomeActiveNotification);
        co_await settle();
        EXPECT_TRUE(view->showsOffer());
        EXPECT_EQ(view->countLabel()->text().toStdString(), "3 workspaces available to import");
    });
}

TEST_F(VantrelWorkspaceImportView, WithProfilesTheViewIsEmptyAndItsActionDoesNothing) {
    run([&]() -> Task<void> {
        setCompanion(current, profilesData({"Theirs"}));
        Workspace::WorkspaceProfile profile;
        profile.name = "Mine";
        store->setProfiles({profile}, false);
        auto* view = new Deskloom::VantrelWorkspaceImportView(store);
        show(view, CGSizeMake(480, 240));
        co_await settle();
        view->refreshImportOffer();
        EXPECT_FALSE(view->showsOffer());
        view->importWorkspaces({1, std::string(current), profilesData({"Theirs"})});
        EXPECT_FALSE(own(current));
        EXPECT_FALSE(view->importError());
    });
}

TEST_F(VantrelWorkspaceImportView, ARefusalShowsTheAlertAndDismissingItClearsTheErrorOnly) {
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation presenter;
        setCompanion(current, profilesData({"Theirs"}));
        auto* view = new Deskloom::VantrelWorkspaceImportView(store);
        show(view, CGSizeMake(480, 240));
        co_await settle();
        auto offer = view->workspaceImport();
        CO_ASSERT_TRUE(offer.has_value());
        // Another writer stores a list after the offer was made.
        setOwn(current, Data("[{"));
        view->importWorkspaces(*offer);
        co_await settle();
        CO_ASSERT_EQ(presenter->alerts().size(), 1u);
        auto& alert = *presenter->alerts().front().alert;
        EXPECT_EQ(alert.messageText(), "Unable to Import Workspaces");
        EXPECT_EQ(alert.informativeText(),
                  Foundation::CocoaError(Foundation::CocoaError::Code::fileWriteFileExists).errorDescription());
        CO_ASSERT_EQ(alert.buttons().size(), 1u);
        EXPECT_TRUE(view->importError());
        EXPECT_TRUE(alert.respond(NSAlertFirstButtonReturn));
        co_await settle();
        EXPECT_FALSE(view->importError());
        EXPECT_EQ(view->workspaceImport(), offer);
        EXPECT_EQ(own(current), PropertyListValue(Data("[{")));
    });
}

} // namespace VantrelWorkspaceImportTests
