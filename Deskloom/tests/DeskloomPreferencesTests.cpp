/*
 * Checks how the preference record is turned into JSON and back, and how the preferences store
 * loads, publishes and saves it. The record tests work on JSON alone. The store tests use a fresh
 * defaults suite, put raw values under its keys where needed, build the store over it and read the
 * keys back. The record is saved after a delay, so a test either waits on the virtual clock or
 * flushes by hand before it reads. The language override has a key of its own and can be read back
 * at once.
 */
#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Utils/Localization/AppLanguageResolver.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace DeskloomPreferencesTests {

using Deskloom::DeskloomPreference;
using Deskloom::DeskloomPreferences;
using Edge = Workspace::WorkspaceStageConfiguration::Edge;
using ScreenSelection = Workspace::WorkspaceStageConfiguration::ScreenSelection;
using Shortcut = KeyboardShortcuts::Shortcut;

// The random UUID gives each call a suite of its own, so no test sees values left by another test
// or by an earlier run.
std::shared_ptr<Foundation::UserDefaults> freshDefaults() {
    return Foundation::UserDefaults::suite("DeskloomPreferencesTests-" + Foundation::UUID().uuidString());
}

// Has to match the key the store reads, or store() would plant a record that is never loaded.
// Without a bundle identifier the key is just ".AppPreference".
std::string preferenceKey() {
    return Foundation::Bundle::main().bundleIdentifier().value_or("") + ".AppPreference";
}

void store(Foundation::UserDefaults& defaults, const std::string& json) {
    defaults.set(Foundation::Data(json), preferenceKey());
}

// A missing key gives JSON null, so a comparison fails normally instead of throwing. Data that is
// present but is not JSON still throws from parse.
nlohmann::json stored(const Foundation::UserDefaults& defaults) {
    auto data = defaults.dataForKey(preferenceKey());
    return data ? nlohmann::json::parse(data->view()) : nlohmann::json();
}

// A value that cannot be read costs its own field and no other: that field keeps its default, and
// the readable ones beside it still apply. Each case therefore names just the changes it expects
// on a default record.
TEST(DeskloomPreference, DecodingFallsBackFieldByField) {
    struct Case {
        std::string label;
        std::string stored;
        std::function<void(DeskloomPreference&)> expectedChanges; // applied to the default record
    };
    // In "status item as text", for example, the text "false" is not a boolean, so
    // showStatusBarMenu stays true, while isSpaceContinuityEnabled next to it does become false.
    const std::vector<Case> cases = {
        {"empty object", "{}", {}},
        {"only the status item", R"({"showStatusBarMenu":false})",
         [](auto& p) { p.showStatusBarMenu = false; }},
        {"status item as text", R"({"showStatusBarMenu":"false","isSpaceContinuityEnabled":false})",
         [](auto& p) { p.isSpaceContinuityEnabled = false; }},
        {"shortcut without modifiers",
         R"({"stash":{"stashShortcut":{"carbonKeyCode":1},"resumeShortcut":{"carbonKeyCode":2,"carbonModifiers":256},
             "clearAfterRestore":false,"defaultExcludedBundleIdentifiers":["com.example.A"]}})",
         [](auto& p) {
             // stashShortcut has a key code but no modifiers, so it is dropped whole and stays
             // unset. A half-read shortcut would make the stash comparison below fail.
             p.stash.resumeShortcut = Shortcut{2, 256};
             p.stash.clearAfterRestore = false;
             p.stash.defaultExcludedBundleIdentifiers = {"com.example.A"};
         }},
        {"unknown screen case", R"({"workspaceStage":{"screen":{"mainDisplay":{}},"gap":8}})",
         [](auto& p) { p.workspaceStage.gap = 8; }},
        {"a display and an edge",
         R"({"workspaceStage":{"screen":{"displayIdentifier":{"_0":"ABC"}},"edge":{"bottom":{}}}})",
         [](auto& p) {
             // A choice is stored as an object whose single key names the case. A value that goes
             // with it sits under "_0", and a case without one holds an empty object. Two keys, as
             // in the next case, name no single edge, so the default stays.
             p.workspaceStage.screen = ScreenSelection::display("ABC");
             p.workspaceStage.edge = Edge::bottom;
         }},
        {"two edge keys", R"({"workspaceStage":{"edge":{"top":{},"right":{}},"isHidden":true}})",
         [](auto& p) { p.workspaceStage.isHidden = true; }},
        {"glass style without variant",
         R"({"workspaceStage":{"glassEffectStyle":{"tintColor":"#ff0000ff"},"edgeHoverDwellDuration":1.5}})",
         [](auto& p) { p.workspaceStage.edgeHoverDwellDuration = 1.5; }},
        {"glass style with a scheme",
         R"({"workspaceStage":{"glassEffectStyle":{"variant":7,"_colorScheme":"dark"}}})",
         [](auto& p) {
             // The tint is left unset here. In the case before, a style with a tint but no variant
             // falls back as a whole, so its tint is lost too.
             p.workspaceStage.glassEffectStyle =
                 Utils::LiquidGlassStyle(7, std::nullopt, SwiftUI::ColorScheme::dark);
         }},
        {"stage not an object", R"({"workspaceStage":[1],"stash":"none","showStatusBarMenu":false})",
         [](auto& p) { p.showStatusBarMenu = false; }},
        {"a list with a number",
         R"({"stash":{"defaultExcludedBundleIdentifiers":["a",1],"mergeOfflineDisplaysToMain":false}})",
         [](auto& p) { p.stash.mergeOfflineDisplaysToMain = false; }},
        {"gap as text, unknown keys", R"({"workspaceStage":{"gap":"8"},"version":3})", {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        DeskloomPreference expected;
        // Cases that expect a plain default record leave the function empty, and calling an empty
        // std::function would throw.
        if (entry.expectedChanges) {
            entry.expectedChanges(expected);
        }
        auto decoded = nlohmann::json::parse(entry.stored).get<DeskloomPreference>();
        EXPECT_EQ(decoded.workspaceStage, expected.workspaceStage);
        EXPECT_EQ(decoded.stash, expected.stash);
        EXPECT_EQ(decoded.showStatusBarMenu, expected.showStatusBarMenu);
        EXPECT_EQ(decoded.isSpaceContinuityEnabled, expected.isSpaceContinuityEnabled);
    }
    // A top-level array is refused with an exception, unlike the array in place of workspaceStage
    // above, which merely falls back. The store has to cope with this exception when it loads.
    EXPECT_ANY_THROW(nlohmann::json::parse("[1,2]").get<DeskloomPreference>());
}

TEST(DeskloomPreference, DefaultsAndTheStoredFormWithUnsetShortcutsOmitted) {
    const DeskloomPreference defaults;
    // Pins the whole stored form, so a renamed key or a changed default shows up here. Neither
    // shortcut appears: an unset one is left out, not written as null.
    EXPECT_EQ(nlohmann::json(defaults), nlohmann::json::parse(R"({
        "workspaceStage": {"isHidden": false, "glassEffectStyle": {"variant": 3}, "screen": {"currentMouse": {}},
                           "edge": {"left": {}}, "gap": 0.0, "edgeHoverDwellDuration": 0.3, "edgeLeaveDismissDelay": 0.2},
        "stash": {"clearAfterRestore": true, "mergeOfflineDisplaysToMain": true, "defaultExcludedBundleIdentifiers": []},
        "showStatusBarMenu": true, "isSpaceContinuityEnabled": true})"));

    DeskloomPreference changed;
    changed.stash.resumeShortcut = Shortcut{11, 768};
    changed.workspaceStage.screen = ScreenSelection::display("1");
    changed.workspaceStage.edge = Edge::top;
    const auto json = nlohmann::json(changed);
    // json is const, so operator[] cannot insert a missing key. The "stash" and "workspaceStage"
    // objects have to exist for these reads to be valid.
    EXPECT_FALSE(json["stash"].contains("stashShortcut"));
    EXPECT_EQ(json["stash"]["resumeShortcut"],
              nlohmann::json::parse(R"({"carbonKeyCode":11,"carbonModifiers":768})"));
    EXPECT_EQ(json["workspaceStage"]["screen"], nlohmann::json::parse(R"({"displayIdentifier":{"_0":"1"}})"));
    EXPECT_EQ(json["workspaceStage"]["edge"], nlohmann::json::parse(R"({"top":{}})"));
    // The way back has to restore the unset shortcut as unset too, which comparing the whole stash
    // covers.
    const auto back = json.get<DeskloomPreference>();
    EXPECT_EQ(back.stash, changed.stash);
    EXPECT_EQ(back.workspaceStage, changed.workspaceStage);
}

// Runs a test's body on the virtual clock, where the store's delayed save happens.
void onTheVirtualClock(std::function<Concurrency::Task<void>()> body) {
    // A coroutine lambda keeps its captures in the closure object, not in the coroutine frame. As
    // a parameter, body lives as long as this call and so keeps them valid while the task runs.
    Concurrency::TestRuntime::run([&]() -> Concurrency::Task<void> { co_await body(); });
}

// Has to outlast the store's save delay. On the virtual clock the wait costs no real time.
Concurrency::Task<void> waitForTheSave() {
    co_await Concurrency::sleep(std::chrono::milliseconds(600));
}

TEST(DeskloomPreferences, EveryAssignmentIsSavedAndPublishedWithoutReplay) {
    onTheVirtualClock([]() -> Concurrency::Task<void> {
        auto defaults = freshDefaults();
        store(*defaults, R"({"showStatusBarMenu":false})");
        auto preferences = DeskloomPreferences::make(defaults);
        // The planted record is already loaded when make returns, without a wait.
        EXPECT_FALSE(preferences->value().showStatusBarMenu);

        // A subscriber hears nothing of the record current when it subscribed.
        std::vector<DeskloomPreference> heard;
        auto subscription =
            preferences->changes().sink([&](const DeskloomPreference& value) { heard.push_back(value); });
        EXPECT_TRUE(heard.empty());

        // The same record again is still saved (in full) and published.
        preferences->setValue(preferences->value());
        // Publishing happens inside setValue: the value is here before anything is awaited, while
        // the save comes later.
        EXPECT_EQ(heard.size(), 1u);
        EXPECT_FALSE(heard.at(0).showStatusBarMenu);
        co_await waitForTheSave();
        EXPECT_EQ(stored(*defaults), nlohmann::json(preferences->value()));
        // The planted record had a single field, so this key can only come from a save of the
        // whole record.
        EXPECT_TRUE(stored(*defaults).contains("workspaceStage"));

        // The record is replaced as a whole, so a change starts from a copy of the current value;
        // starting from a default record would reset the other fields.
        auto changed = preferences->value();
        changed.isSpaceContinuityEnabled = false;
        preferences->setValue(changed);
        EXPECT_EQ(heard.size(), 2u);
        EXPECT_FALSE(heard.back().isSpaceContinuityEnabled);
    });
}

TEST(DeskloomPreferences, AStoredNonObjectStaysUntilTheNextAssignment) {
    onTheVirtualClock([]() -> Concurrency::Task<void> {
        auto defaults = freshDefaults();
        store(*defaults, "[1,2]");
        auto preferences = DeskloomPreferences::make(defaults);
        // The array cannot be decoded, so the store starts from the defaults, where this field is
        // true.
        EXPECT_TRUE(preferences->value().showStatusBarMenu);
        // Loading does not write the defaults over what it could not read.
        EXPECT_EQ(stored(*defaults), nlohmann::json::parse("[1,2]"));
        auto changed = preferences->value();
        changed.showStatusBarMenu = false;
        preferences->setValue(changed);
        co_await waitForTheSave();
        EXPECT_EQ(stored(*defaults)["showStatusBarMenu"], false);
    });
}

TEST(DeskloomPreferences, AChangeJustBeforeTheFlushReachesTheNextStore) {
    auto defaults = freshDefaults();
    auto preferences = DeskloomPreferences::make(defaults);
    auto changed = preferences->value();
    changed.workspaceStage.gap = 12;
    // This test runs outside the virtual clock and waits for nothing, so the flush alone can bring
    // the change to the defaults.
    preferences->setValue(changed);
    // Quitting now, well inside the save delay.
    CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
    // The first store is still alive, but the two share nothing here except the suite, so the gap
    // of 12 was read from there.
    auto next = DeskloomPreferences::make(defaults);
    EXPECT_EQ(next->value().workspaceStage.gap, 12);
}

TEST(DeskloomPreferences, TheLanguageOverrideIsValidatedAtStartAndWrittenOnlyWhenItChanges) {
    namespace Language = Utils::AppLanguageResolver;
    const auto available = Language::availableLanguages();
    // front() on an empty vector is undefined, so the test has to stop here if there are no
    // languages.
    ASSERT_FALSE(available.empty());
    const auto& supported = available.front();
    struct Case {
        std::string label;
        std::optional<std::string> raw;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt},
        {"supported", supported, supported},
        {"white space around", "  " + supported + "\n", supported},
        {"unsupported", "xx-unsupported", std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        auto defaults = freshDefaults();
        if (entry.raw) {
            defaults->set(Foundation::PropertyListValue(*entry.raw), Language::overrideKey());
        }
        auto preferences = DeskloomPreferences::make(defaults);
        EXPECT_EQ(preferences->appLanguageOverride(), entry.expected);
        // Making the store also tidies the key itself: an unsupported value is gone from it, not
        // merely ignored.
        EXPECT_EQ(Language::rawLanguageOverride(*defaults), entry.expected);
        if (entry.expected) {
            // A valid override is mirrored into AppleLanguages as a list with that one language.
            EXPECT_EQ(defaults->arrayForKey("AppleLanguages"),
                      (Foundation::PropertyListValue::Array{Foundation::PropertyListValue(*entry.expected)}));
        }
    }

    // The same value again writes nothing: a hand-made change to the stored key survives it.
    auto defaults = freshDefaults();
    auto preferences = DeskloomPreferences::make(defaults);
    preferences->setAppLanguageOverride(supported);
    defaults->set(Foundation::PropertyListValue("by hand"), Language::overrideKey());
    preferences->setAppLanguageOverride(supported);
    EXPECT_EQ(Language::rawLanguageOverride(*defaults), "by hand");
    // The store still holds the supported language, so clearing it counts as a change. It removes
    // both keys, including the value set by hand.
    preferences->setAppLanguageOverride(std::nullopt);
    EXPECT_EQ(Language::rawLanguageOverride(*defaults), std::nullopt);
    EXPECT_FALSE(defaults->objectForKey("AppleLanguages").has_value());
}

} // namespace DeskloomPreferencesTests
