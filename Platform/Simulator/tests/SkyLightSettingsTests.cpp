/*
 * Exercises the per-name hooks on simulated SkyLight calls: changes and failures armed for a call,
 * and a bounded log of the calls begun. Everything meets in beginCall, which runs what is armed
 * under the given name, reports through its result whether the call is to fail, and leaves the
 * name in the log. Two tests drive a settings object alone; the last reaches it through a machine,
 * whose own reads begin such calls.
 */
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/SkyLightSettings.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace SkyLightSettingsTests {

using namespace Simulator;

TEST(SkyLightSettings, AChangeRunsOnceAtTheNextCallOfItsNameBeforeTheCallFails) {
    SkyLightSettings settings;
    std::vector<std::string> events;
    settings.runAtNextCall("SLSGetWindowOwner", [&] { events.push_back("first change"); });
    settings.runAtNextCall("SLSGetWindowOwner", [&] { events.push_back("second change"); });
    settings.failNextCall("SLSGetWindowOwner");

    // A call under another name neither runs nor uses up what is armed.
    EXPECT_FALSE(settings.beginCall("SLSCopySpacesForWindows"));
    EXPECT_TRUE(events.empty());
    // One call runs both changes, in the order they were armed, and also takes the failure; the
    // next call finds nothing left.
    EXPECT_TRUE(settings.beginCall("SLSGetWindowOwner"));
    EXPECT_EQ(events, (std::vector<std::string>{"first change", "second change"}));
    EXPECT_FALSE(settings.beginCall("SLSGetWindowOwner"));
    EXPECT_EQ(events.size(), 2u);
}

// A machine answers calls for as long as it runs: its log keeps the latest ones, each under the name it was made with.
TEST(SkyLightSettings, TheLogKeepsTheLatestCallsInOrderUnderTheirNames) {
    SkyLightSettings settings;
    std::string name = "SLSGetWindowOwner";
    settings.beginCall(name);
    // Reusing the string shows that the earlier log entry keeps its own text.
    name = "SLSSetWindowLevel";
    settings.beginCall(name);
    settings.beginCall("SLSGetWindowOwner");
    EXPECT_EQ(settings.callLog(),
              (std::vector<std::string>{"SLSGetWindowOwner", "SLSSetWindowLevel", "SLSGetWindowOwner"}));

    // These calls alone fill the log, pushing out the three above. Even numbers log the first
    // name, so call 0 ends up in front.
    for (std::size_t call = 0; call < SkyLightSettings::callLogLimit; ++call) {
        settings.beginCall(call % 2 == 0 ? "SLSCopySpacesForWindows" : "SLSWindowIsOrderedIn");
    }
    auto log = settings.callLog();
    ASSERT_EQ(log.size(), SkyLightSettings::callLogLimit);
    EXPECT_EQ(log.front(), "SLSCopySpacesForWindows");
    EXPECT_EQ(log[1], "SLSWindowIsOrderedIn");
    EXPECT_EQ(log.back(), "SLSWindowIsOrderedIn");

    settings.clearCallLog();
    EXPECT_TRUE(settings.callLog().empty());
    settings.failNextCall("SLSSetWindowLevel");
    // A call made to fail is logged too.
    EXPECT_TRUE(settings.beginCall("SLSSetWindowLevel"));
    EXPECT_EQ(settings.callLog(), (std::vector<std::string>{"SLSSetWindowLevel"}));
}

// The change may act on the machine: it runs with none of the machine's locks held.
TEST(SkyLightSettings, ADisplayConnectedAtTheDesktopTableReadIsInThatRead) {
    auto machine = Machine::make();
    auto before = machine->managedDisplaySpaces().size();
    DisplaySpec spec;
    spec.uuid = "DISPLAY-LATE";
    spec.bounds = CGRectMake(1440, 0, 1920, 1080);
    machine->skyLight().runAtNextCall("CGSCopyManagedDisplaySpaces", [&] { machine->connectDisplay(spec); });
    EXPECT_EQ(machine->managedDisplaySpaces().size(), before + 1);
    EXPECT_EQ(machine->displays().size(), before + 1);
    // The change has been used up, so a second read adds no further display.
    EXPECT_EQ(machine->managedDisplaySpaces().size(), before + 1);
    EXPECT_EQ(machine->displays().size(), before + 1);
}

} // namespace SkyLightSettingsTests
