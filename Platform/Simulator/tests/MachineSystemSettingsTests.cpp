#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

namespace MachineSystemSettingsTests {

using namespace Simulator;
using Concurrency::Task;
using Concurrency::TestRuntime;

const char* settingsWorld = R"({
  "displays": [{"id": 1, "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24}],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Doc", "frame": [[100, 100], [600, 400]]}]}
  ],
  "frontmost": "com.example.editor"
})";

Pasteboard::Item fileURLItem(const std::string& path) {
    std::string url = "file://" + path + "/";
    return Pasteboard::Item{{"public.file-url", std::vector<std::uint8_t>(url.begin(), url.end())}};
}

TEST(Machine, SystemSettingsLinksOpenTheirPaneAndADropOfOurBundleGrantsIt) {
    auto machine = Machine::make();
    Machine::Installation installation(machine);
    World::load(*machine, nlohmann::json::parse(settingsWorld));
    auto settings = machine->settings();
    settings.accessibilityTrusted = false;
    settings.screenCaptureAllowed = false;
    machine->setSettings(settings);
    auto hostBundle = *machine->process(machine->hostPID())->bundlePath;

    TestRuntime::run([&]() -> Task<void> {
        EXPECT_FALSE(machine->openSystemSettingsURL("https://example.com/?Privacy_Accessibility"));
        EXPECT_TRUE(machine->openSystemSettingsURL(
            "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_ScreenCapture"));
        EXPECT_EQ(machine->systemSettingsPane(), "Privacy_ScreenCapture");
        co_await Concurrency::sleep(Concurrency::seconds(1));
        auto pid = machine->processForBundleIdentifier(Machine::systemSettingsBundleIdentifier);
        CO_ASSERT_TRUE(pid);
        EXPECT_EQ(machine->frontmostApplication(), pid);
        CO_ASSERT_EQ(machine->systemSettingsWindows().size(), 1u);
        auto bounds = machine->window(machine->systemSettingsWindows()[0])->bounds;
        CGPoint onList = CGPointMake(bounds.origin.x + 300, bounds.origin.y + 300);

        // Another bundle, or our bundle dropped beside the window: nothing is granted.
        machine->dropDraggedItems(machine->hostPID(), onList, {fileURLItem("/Applications/Other.app")});
        machine->dropDraggedItems(machine->hostPID(), CGPointMake(1400, 880), {fileURLItem(hostBundle)});
        EXPECT_FALSE(machine->settings().screenCaptureAllowed);
        // Our bundle on the list: the pane's permission, and only that one.
        machine->dropDraggedItems(machine->hostPID(), onList, {fileURLItem(hostBundle)});
        EXPECT_TRUE(machine->settings().screenCaptureAllowed);
        EXPECT_FALSE(machine->settings().accessibilityTrusted);

        // Closed and opened again on another pane: the running application shows a window for it.
        machine->closeWindow(machine->systemSettingsWindows()[0]);
        machine->activateApplication(*machine->processForBundleIdentifier("com.example.editor"));
        EXPECT_TRUE(machine->openSystemSettingsURL(
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"));
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_EQ(machine->systemSettingsPane(), "Privacy_Automation");
        EXPECT_EQ(machine->frontmostApplication(), pid);
        EXPECT_EQ(machine->systemSettingsWindows().size(), 1u);
        EXPECT_EQ(machine->processForBundleIdentifier(Machine::systemSettingsBundleIdentifier), pid);
        EXPECT_EQ(machine->openedSystemSettingsURLs().size(), 2u);
    });
}

TEST(Machine, LoginItemsChangeUnlessAFailureWasAskedFor) {
    auto machine = Machine::make();
    machine->registerLoginItem("/Applications/Deskloom.app/");
    EXPECT_TRUE(machine->isLoginItem("/Applications/Deskloom.app"));
    machine->failNextLoginItemChange();
    EXPECT_TRUE(machine->takeLoginItemFailure());
    EXPECT_FALSE(machine->takeLoginItemFailure()); // once
    machine->unregisterLoginItem("/Applications/Deskloom.app");
    EXPECT_FALSE(machine->isLoginItem("/Applications/Deskloom.app"));
}

} // namespace MachineSystemSettingsTests
