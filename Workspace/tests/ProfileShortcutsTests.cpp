#include "Workspace/tests/ControllerTesting.hpp"

#include <gtest/gtest.h>

namespace ProfileShortcutsTests {

using namespace ControllerTesting;
using Concurrency::TestRuntime;
using KeyboardShortcuts::Shortcut;
using Strings = std::vector<std::string>;

constexpr std::int64_t carbonControl = 0x1000;
constexpr std::int64_t carbonAlphaLock = 0x400;
// Modifier flags of typed keys.
constexpr std::uint64_t controlKey = 0x40000;
constexpr std::uint64_t shiftKey = 0x20000;
constexpr std::uint64_t optionKey = 0x80000;
constexpr std::uint64_t commandKey = 0x100000;
// Carbon key codes of 1, 2 and 3.
constexpr std::int64_t key1 = 18;
constexpr std::int64_t key2 = 19;
constexpr std::int64_t key3 = 20;

class ProfileShortcuts : public ControllerMac {
protected:
    ProfileShortcuts() {
        store->setStashedWorkspace(
            StashedWorkspace{boundProfile("Stash", std::nullopt, {"DISPLAY-A"}), "", Foundation::Date{1}});
    }

    // Types the key and lets the tap's thread and the main actor finish.
    void type(std::int64_t key, std::uint64_t flags) {
        // The tap takes up new handlers on its own thread first.
        TestRuntime::run([]() -> Task<void> { co_await advance(0.01); });
        machine->keyboard().typeKey(static_cast<std::uint16_t>(key), flags);
        TestRuntime::run([]() -> Task<void> { co_await advance(1); });
    }
    static WorkspaceProfile withShortcut(const std::string& name, std::optional<Shortcut> shortcut) {
        auto profile = boundProfile(name, std::nullopt, {"DISPLAY-A"});
        profile.shortcut = shortcut;
        return profile;
    }
    // What a key press did: the restores, the panels opened and the alerts asked.
    Strings effects() {
        Strings all;
        for (auto& name : std::exchange(restored, {})) {
            all.push_back("restore " + name);
        }
        for (auto& call : hooks.take()) {
            all.push_back(call);
        }
        for (auto& text : alertTexts()) {
            all.push_back("alert " + text);
        }
        answerOpenAlerts();
        alertsSeen_ = presenter->alerts().size();
        return all;
    }
    Strings alertTexts() {
        auto texts = ControllerMac::alertTexts();
        return Strings(texts.begin() + static_cast<std::ptrdiff_t>(alertsSeen_), texts.end());
    }

private:
    std::size_t alertsSeen_ = 0;
};

TEST_F(ProfileShortcuts, AKeyRunsOneActionByPrecedence) {
    Shortcut control1{key1, carbonControl};
    struct Case {
        std::string name;
        std::vector<WorkspaceProfile> profiles;
        std::optional<Shortcut> stash;
        std::optional<Shortcut> resume;
        Strings effects;
    };
    for (const auto& test : {
             Case{"the first of two profiles",
                  {withShortcut("First", control1), withShortcut("Second", control1)},
                  std::nullopt,
                  std::nullopt,
                  {"restore First"}},
             Case{"a profile over the stash",
                  {withShortcut("Profile", control1)},
                  control1,
                  std::nullopt,
                  {"restore Profile"}},
             Case{"the stash over the resume", {}, control1, control1, {"stash panel"}},
             Case{"the resume", {}, std::nullopt, control1, {"alert Resume Stashed Workspace?"}},
             // Stored with a bit that matching ignores, it is still the same key.
             Case{"extra stored bits",
                  {withShortcut("Locked", Shortcut{key1, carbonControl | carbonAlphaLock})},
                  control1,
                  std::nullopt,
                  {"restore Locked"}},
         }) {
        SCOPED_TRACE(test.name);
        store->setProfiles(test.profiles);
        provider->configuration.stashShortcut = test.stash;
        provider->configuration.resumeShortcut = test.resume;
        controller->registerProfileShortcuts();
        EXPECT_EQ(controller->profileShortcutHandlers().size(), 1u);
        type(key1, controlKey);
        EXPECT_EQ(effects(), test.effects);
        controller->stopProfileShortcuts();
    }
}

TEST_F(ProfileShortcuts, TheRegistrationFollowsTheProfileList) {
    Shortcut control1{key1, carbonControl};
    Shortcut control2{key2, carbonControl};
    store->setProfiles(
        {withShortcut("First", control1), withShortcut("Second", control1), withShortcut("Other", control2)});
    controller->registerProfileShortcuts();
    ASSERT_EQ(controller->profileShortcutHandlers().size(), 2u);

    // Cleared on the first profile, the key goes to the second.
    auto profiles = store->profiles();
    profiles[0].shortcut.reset();
    store->setProfiles(profiles);
    type(key1, controlKey);
    EXPECT_EQ(effects(), Strings{"restore Second"});

    // A deleted profile's key does nothing any more.
    EXPECT_TRUE(store->deleteProfile(profiles[2].id));
    EXPECT_EQ(controller->profileShortcutHandlers().size(), 1u);
    type(key2, controlKey);
    EXPECT_TRUE(effects().empty());

    // Any modifier the shortcut does not have keeps it from reacting.
    for (auto extra : {shiftKey, optionKey, commandKey}) {
        type(key1, controlKey | extra);
        EXPECT_TRUE(effects().empty()) << extra;
    }

    // Stopped: no key reacts, and profile changes no longer register.
    controller->stopProfileShortcuts();
    store->setProfiles({withShortcut("Third", Shortcut{key3, carbonControl})});
    EXPECT_TRUE(controller->profileShortcutHandlers().empty());
    type(key1, controlKey);
    type(key3, controlKey);
    EXPECT_TRUE(effects().empty());
}

} // namespace ProfileShortcutsTests
