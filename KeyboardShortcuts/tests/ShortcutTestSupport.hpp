#pragma once

#include "KeyboardShortcuts/EventTaps/CGEventTapManager.hpp"
#include "KeyboardShortcuts/MouseSession/CGEventPhysicalMouseLocation.hpp"
#include "KeyboardShortcuts/MouseSession/MouseSessionEventTapManager.hpp"
#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/ReceivedEvents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ShortcutTestSupport {

using Concurrency::Task;
using Concurrency::TestRuntime;

inline constexpr std::uint64_t controlFlag = 0x40000;
inline constexpr std::uint64_t optionFlag = 0x80000;
inline constexpr std::uint64_t shiftFlag = 0x20000;
inline constexpr std::uint64_t commandFlag = 0x100000;
inline constexpr std::uint64_t functionFlag = 0x800000;

// Every shortcut entry of the standard user defaults goes, and recording is off.
inline void clearShortcutDefaults() {
    auto& defaults = Foundation::UserDefaults::standard();
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
        if (std::string_view(key).starts_with("KeyboardShortcuts")) {
            defaults.removeObject(key);
        }
    }
    KeyboardShortcuts::setRecordingShortcut(false);
}

// Lets every thread and queue finish what it was given: virtual time moves on only once nothing runs.
inline void settle(Concurrency::Duration time = Concurrency::milliseconds(1)) {
    TestRuntime::run([time]() -> Task<void> { co_await Concurrency::sleep(time); });
}

using Log = TestSupport::SharedLog;

// A simulated Mac with the editor in front and two desktops, installed for one test. It records the key and
// pointer events the applications receive, and checks at the end that the test left no tap thread running.
class SimulatedMac : public ::testing::Test {
protected:
    SimulatedMac() {
        Concurrency::MainActor::shared().drain();
        clearShortcutDefaults();
        KeyboardShortcuts::CGEventPhysicalMouseLocation::resetForTesting();
        Simulator::World::load(*machine, nlohmann::json::parse(R"({
          "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]], "desktops": [{}, {}]}],
          "applications": [{"bundleIdentifier": "com.example.editor", "name": "Editor",
                            "windows": [{"title": "Doc", "frame": [[100, 100], [400, 400]], "display": 1}]}],
          "frontmost": "com.example.editor"
        })"));
    }

    ~SimulatedMac() override {
        // The handlers went with the test's body; their taps' threads end without anyone waiting for them.
        settle();
        EXPECT_EQ(KeyboardShortcuts::CGEventTapManager::shared()->runningTapThreadCount(), 0u);
        EXPECT_EQ(KeyboardShortcuts::MouseSessionEventTapManager::shared()->runningTapThreadCount(), 0u);
        EXPECT_TRUE(machine->eventTaps().taps().empty());
        clearShortcutDefaults();
        Concurrency::MainActor::shared().drain();
    }

    // The tap of the given kind the machine has, if any.
    std::optional<Simulator::EventTapInfo> tap(Simulator::EventTapLocation location) const {
        for (const auto& info : machine->eventTaps().taps()) {
            if (info.spec.location == location) {
                return info;
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<Simulator::Machine> machine = Simulator::Machine::make();
    Simulator::Machine::Installation installation{machine};
    // What the applications received: "down 18", "up 18", "pointer 1".
    TestSupport::ReceivedEvents received{*machine};
};

} // namespace ShortcutTestSupport
