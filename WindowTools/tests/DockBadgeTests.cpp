#include "AccessibleMac.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/Badges/DockBadgeReader.hpp"
#include "WindowTools/Badges/WindowBadgeMonitor.hpp"
#include "WindowTools/Support/ScreenCaptureAccess.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

#include <algorithm>

namespace DockBadgeTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Result = WT::DockBadgeReader::Result;

namespace {

// Mail and Notes, each with a window on the one display; the Dock keeps Finder.
const char* dockWorld = R"({
  "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24, "dockHeight": 60}],
  "applications": [
    {"bundleIdentifier": "com.example.mail", "name": "Mail",
     "windows": [{"title": "Inbox", "frame": [[100, 100], [600, 400]]}]},
    {"bundleIdentifier": "com.example.notes", "name": "Notes",
     "windows": [{"title": "Note", "frame": [[200, 200], [600, 400]]}]}
  ]
})";

} // namespace

class DockBadgeReader : public WindowToolsTesting::AccessibleMac {
protected:
    DockBadgeReader() : AccessibleMac(world(dockWorld)) {
        mail = pidOf("com.example.mail");
        notes = pidOf("com.example.notes");
    }

    // One reading of these windows, each under a fresh registration (or the one given).
    std::vector<Result> read(std::map<CGWindowID, WT::WindowBadgeRegistration> registrations) {
        return TestRuntime::run([&]() -> Task<std::vector<Result>> {
            auto reading = reader->readBadges(registrations);
            auto results = co_await std::move(reading);
            std::sort(results.begin(), results.end(),
                      [](const Result& a, const Result& b) { return a.windowID < b.windowID; });
            co_return results;
        });
    }
    std::vector<Result> readWindows(const std::vector<CGWindowID>& windows) {
        std::map<CGWindowID, WT::WindowBadgeRegistration> registrations;
        for (auto id : windows) {
            registrations.emplace(id, WT::WindowBadgeRegistration());
        }
        return read(registrations);
    }

    // The Dock item whose URL is the bundle's.
    AXUIElementRef dockItem(const std::string& bundleIdentifier) const {
        auto dock = AXUIElementCreateApplication(pidOf("com.apple.dock"));
        auto list = AccessibilityElement::children(dock)->front();
        auto path = machine->applicationURL(bundleIdentifier)->path();
        auto items = AccessibilityElement::children(list).value_or(std::vector<AXUIElementRef>{});
        for (const auto& item : items) {
            auto url = AccessibilityElement::attributeValue(item, "AXURL");
            auto held = url && url->object() ? url->object()->object<CFURL>() : nullptr;
            if (held && held->url().path() == path) {
                return item;
            }
        }
        return nullptr;
    }

    // A second running copy of an application's bundle, with a window.
    Simulator::PID secondCopy(Simulator::PID original, const std::string& title) {
        auto record = *machine->process(original);
        Simulator::ProcessSpec spec;
        spec.name = record.name;
        spec.executablePath = record.executablePath;
        spec.bundleIdentifier = record.bundleIdentifier;
        spec.bundlePath = record.bundlePath;
        spec.localizedName = record.localizedName;
        spec.activationPolicy = Simulator::ActivationPolicy::regular;
        spec.isApplication = true;
        auto pid = machine->startProcess(spec);
        machine->createWindow(pid, Simulator::WindowSpec::titled(title, CGRectMake(300, 300, 400, 300)));
        return pid;
    }

    std::size_t ownerLookups() const {
        auto log = machine->skyLight().callLog();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), "SLSGetWindowOwner"));
    }

    std::shared_ptr<WT::DockBadgeReader> reader = WT::DockBadgeReader::make();
    Simulator::PID mail = 0;
    Simulator::PID notes = 0;
};

TEST_F(DockBadgeReader, AnEmptyRequestTouchesNothing) {
    auto dock = pidOf("com.apple.dock");
    EXPECT_TRUE(readWindows({}).empty());
    EXPECT_EQ(machine->accessibilityRequestCount(dock), 0u);
}

TEST_F(DockBadgeReader, ReadsTheLabelOnTheDockItemOfEachWindowsApplication) {
    machine->setDockBadge(mail, std::string("5"));
    auto inbox = window("Inbox");
    auto note = window("Note");
    auto first = std::min(inbox, note);
    auto results = readWindows({inbox, note});
    std::map<CGWindowID, std::optional<std::string>> expected{{inbox, "5"}, {note, std::nullopt}};
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].statusLabel, expected[first]);
    EXPECT_EQ(results[1].statusLabel, expected[std::max(inbox, note)]);

    // Steady state: one label read per application, no enumeration of the Dock.
    auto dock = pidOf("com.apple.dock");
    auto before = machine->accessibilityRequestCount(dock);
    readWindows({inbox, note});
    EXPECT_EQ(machine->accessibilityRequestCount(dock) - before, 2u);
}

TEST_F(DockBadgeReader, CopiesOfOneBundleArePairedWithTheirItemsOldestFirst) {
    auto younger = secondCopy(mail, "Younger inbox");
    machine->setDockBadge(mail, std::string("1"));
    machine->setDockBadge(younger, std::string("2"));
    auto results = readWindows({window("Inbox"), window("Younger inbox")});
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        EXPECT_EQ(result.statusLabel, result.windowID == window("Inbox") ? "1" : "2");
    }

    // One item for two copies: no guess is made, for either.
    machine->setDockGroupsInstances(true);
    EXPECT_TRUE(readWindows({window("Inbox"), window("Younger inbox")}).empty());
    EXPECT_TRUE(readWindows({window("Inbox"), window("Younger inbox")}).empty());
}

TEST_F(DockBadgeReader, AHelpersWindowIsReadFromItsApplicationsItem) {
    machine->setDockBadge(mail, std::string("7"));
    auto helper = startProcess("mail-renderer", mail);
    auto pane = machine->createWindow(helper, Simulator::WindowSpec::titled("Pane", CGRectMake(10, 40, 100, 100)));
    auto results = readWindows({pane});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].statusLabel, "7");
}

TEST_F(DockBadgeReader, AWindowWhoseOwnerDiedGetsNoReadingEvenWhenItsPidIsReused) {
    machine->setDockBadge(mail, std::string("7"));
    auto helper = startProcess("mail-renderer", mail);
    auto pane = machine->createWindow(helper, Simulator::WindowSpec::titled("Pane", CGRectMake(10, 40, 100, 100)));
    std::map<CGWindowID, WT::WindowBadgeRegistration> registrations{{pane, WT::WindowBadgeRegistration()}};
    EXPECT_EQ(read(registrations).size(), 1u);
    machine->killProcess(helper);
    Simulator::ProcessSpec reuse;
    reuse.name = "other";
    reuse.pid = helper;
    reuse.parent = mail;
    machine->startProcess(reuse);
    EXPECT_TRUE(read(registrations).empty());
}

TEST_F(DockBadgeReader, FollowsARestartedDockAndANewlyLaunchedApplication) {
    machine->setDockBadge(mail, std::string("3"));
    auto original = pidOf("com.apple.dock");
    EXPECT_EQ(readWindows({window("Inbox")}).front().statusLabel, "3");
    // While the Dock is down nothing is read; the reading after it is back finds the new process.
    machine->restartDock();
    EXPECT_TRUE(readWindows({window("Inbox")}).empty());
    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::seconds(5)); });
    auto restarted = pidOf("com.apple.dock");
    ASSERT_NE(restarted, original);
    auto results = readWindows({window("Inbox")});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].statusLabel, "3");
    EXPECT_GT(machine->accessibilityRequestCount(restarted), 1u);

    Simulator::ApplicationSpec late;
    late.bundleIdentifier = "com.example.late";
    late.name = "Late";
    late.windows = {Simulator::WindowSpec::titled("Late window", CGRectMake(50, 50, 300, 300))};
    machine->installApplication(late);
    machine->setDockBadge(machine->launchApplicationNow("com.example.late"), std::string("9"));
    results = readWindows({window("Inbox"), window("Late window")});
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        EXPECT_EQ(result.statusLabel, result.windowID == window("Inbox") ? "3" : "9");
    }
}

TEST_F(DockBadgeReader, ALabelOfAnotherKindReadsAsNoneAndAnInvalidItemIsFoundAgain) {
    machine->setDockBadge(mail, std::string("4"));
    auto dock = pidOf("com.apple.dock");
    auto item = dockItem("com.example.mail");
    ASSERT_TRUE(item);
    machine->setAccessibilityAttribute(dock, item->elementID(), "AXStatusLabel", CFValue(std::int64_t{4}));
    auto results = readWindows({window("Inbox")});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].statusLabel, std::nullopt);

    machine->setAccessibilityAttributeError(dock, item->elementID(), "AXStatusLabel", kAXErrorInvalidUIElement);
    EXPECT_TRUE(readWindows({window("Inbox")}).empty());
    machine->clearAccessibilityAttribute(dock, item->elementID(), "AXStatusLabel");
    auto before = machine->accessibilityRequestCount(dock);
    results = readWindows({window("Inbox")});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].statusLabel, "4");
    // The items were enumerated again before the label was read.
    EXPECT_GT(machine->accessibilityRequestCount(dock) - before, 1u);
}

TEST_F(DockBadgeReader, AHungDockCostsTheShortMessagingTimeoutPerCall) {
    machine->setDockBadge(mail, std::string("1"));
    EXPECT_EQ(readWindows({window("Inbox")}).size(), 1u);
    setBehaviour(pidOf("com.apple.dock"), [](auto& behaviour) { behaviour.hung = true; });
    auto cost = [&](std::shared_ptr<WT::DockBadgeReader> subject) {
        return TestRuntime::run([&]() -> Task<Concurrency::Duration> {
            std::map<CGWindowID, WT::WindowBadgeRegistration> registrations{
                {window("Inbox"), WT::WindowBadgeRegistration()}};
            auto start = Concurrency::ContinuousClock::now();
            auto reading = subject->readBadges(registrations);
            auto results = co_await std::move(reading);
            EXPECT_TRUE(results.empty());
            co_return Concurrency::ContinuousClock::now() - start;
        });
    };
    // The known item's label read, and a new reader's first look at the Dock's children.
    EXPECT_EQ(cost(reader), Concurrency::milliseconds(200));
    EXPECT_EQ(cost(WT::DockBadgeReader::make()), Concurrency::milliseconds(200));
}

TEST_F(DockBadgeReader, AnOwnerIsForgottenOnlyForItsOwnRegistration) {
    auto inbox = window("Inbox");
    std::map<CGWindowID, WT::WindowBadgeRegistration> registrations{{inbox, WT::WindowBadgeRegistration()}};
    read(registrations);
    auto lookups = ownerLookups();
    auto remove = [&](Foundation::UUID id) {
        TestRuntime::run([&]() -> Task<void> {
            auto removal = reader->removeWindow(inbox, id);
            co_await std::move(removal);
        });
    };
    remove(Foundation::UUID());
    read(registrations);
    EXPECT_EQ(ownerLookups(), lookups);
    remove(registrations.at(inbox).id);
    read(registrations);
    EXPECT_EQ(ownerLookups(), lookups + 1);

    // An inactive registration gets nothing.
    registrations.at(inbox).deactivate();
    EXPECT_TRUE(read(registrations).empty());
}

class WindowBadgeMonitor : public WindowToolsTesting::AccessibleMac {
protected:
    WindowBadgeMonitor() : AccessibleMac(world(dockWorld)) { mail = pidOf("com.example.mail"); }

    std::shared_ptr<WT::WindowBadgeMonitor> monitor = WT::WindowBadgeMonitor::make();
    Simulator::PID mail = 0;
};

TEST_F(WindowBadgeMonitor, OwnersShareAStateUntilTheLastLetsGo) {
    TestRuntime::run([this]() -> Task<void> {
        auto inbox = window("Inbox");
        Foundation::UUID first;
        Foundation::UUID second;
        auto state = monitor->startObserving(inbox, first);
        EXPECT_EQ(monitor->startObserving(inbox, second), state);
        EXPECT_TRUE(monitor->isPolling());
        monitor->stopObserving(inbox, Foundation::UUID());
        monitor->stopObserving(inbox, first);
        EXPECT_EQ(monitor->states().size(), 1u);
        EXPECT_TRUE(monitor->isPolling());
        monitor->stopObserving(inbox, second);
        EXPECT_TRUE(monitor->states().empty());
        EXPECT_FALSE(monitor->isPolling());
        EXPECT_FALSE(state->registration().isActive());
        // Clients without an owner count as one.
        auto shared = monitor->startObserving(inbox);
        EXPECT_EQ(monitor->startObserving(inbox), shared);
        monitor->stopObserving(inbox);
        EXPECT_TRUE(monitor->states().empty());
        co_return;
    });
}

TEST_F(WindowBadgeMonitor, FollowsTheDockOnceASecondWhileEnabled) {
    TestRuntime::run([this]() -> Task<void> {
        machine->setDockBadge(mail, std::string("2"));
        auto state = monitor->startObserving(window("Inbox"));
        EXPECT_FALSE(state->hasLoaded());
        co_await Concurrency::sleep(Concurrency::milliseconds(10));
        EXPECT_TRUE(state->hasLoaded());
        EXPECT_EQ(state->statusLabel(), "2");
        EXPECT_TRUE(state->hasBadge());

        machine->setDockBadge(mail, std::string("3"));
        co_await Concurrency::sleep(Concurrency::milliseconds(1000));
        EXPECT_EQ(state->statusLabel(), "3");

        // Disabled: the state keeps its label; enabled again: read at once.
        monitor->setEnabled(false);
        EXPECT_FALSE(monitor->isPolling());
        machine->setDockBadge(mail, std::nullopt);
        co_await Concurrency::sleep(Concurrency::seconds(3));
        EXPECT_EQ(state->statusLabel(), "3");
        bool notified = false;
        Observation::withObservationTracking([&] { return monitor->isEnabled(); }, [&] { notified = true; });
        monitor->setEnabled(false);
        EXPECT_FALSE(notified);
        monitor->setEnabled(true);
        EXPECT_TRUE(notified);
        co_await Concurrency::sleep(Concurrency::milliseconds(10));
        EXPECT_EQ(state->statusLabel(), std::nullopt);
        EXPECT_FALSE(state->hasBadge());
        monitor->stopObserving(window("Inbox"));
    });
}

TEST_F(WindowBadgeMonitor, AnUnchangedLabelNotifiesNobodyAndAnEmptyOneIsNoBadge) {
    TestRuntime::run([this]() -> Task<void> {
        machine->setDockBadge(mail, std::string(""));
        auto state = monitor->startObserving(window("Inbox"));
        co_await Concurrency::sleep(Concurrency::milliseconds(10));
        EXPECT_EQ(state->statusLabel(), "");
        EXPECT_FALSE(state->hasBadge());
        bool notified = false;
        Observation::withObservationTracking(
            [&] {
                (void)state->statusLabel();
                return state->hasLoaded();
            },
            [&] { notified = true; });
        co_await Concurrency::sleep(Concurrency::seconds(2));
        EXPECT_FALSE(notified);
        monitor->stopObserving(window("Inbox"));
    });
}

TEST_F(WindowBadgeMonitor, AReadingUnderWayNeverTouchesANewStateOfItsWindow) {
    TestRuntime::run([this]() -> Task<void> {
        machine->setDockBadge(mail, std::string("6"));
        // Every Dock request takes 100 ms, so the first reading, which enumerates the Dock, is still under way
        // when Inbox is let go and observed again; Note keeps the same polling task going.
        setBehaviour(pidOf("com.apple.dock"),
                     [](auto& behaviour) { behaviour.responseTime = Concurrency::milliseconds(100); });
        auto inbox = window("Inbox");
        auto note = monitor->startObserving(window("Note"));
        auto old = monitor->startObserving(inbox);
        co_await Concurrency::sleep(Concurrency::milliseconds(10));
        monitor->stopObserving(inbox);
        auto renewed = monitor->startObserving(inbox);
        EXPECT_NE(renewed, old);
        for (int step = 0; step < 50 && !note->hasLoaded(); ++step) {
            co_await Concurrency::sleep(Concurrency::milliseconds(100));
        }
        CO_ASSERT_TRUE(note->hasLoaded());
        EXPECT_FALSE(renewed->hasLoaded());
        EXPECT_FALSE(old->hasLoaded());

        co_await Concurrency::sleep(Concurrency::milliseconds(1500));
        EXPECT_EQ(renewed->statusLabel(), "6");
        EXPECT_FALSE(old->hasLoaded());
        monitor->stopObserving(inbox);
        monitor->stopObserving(window("Note"));
    });
}

TEST_F(WindowBadgeMonitor, LettingGoOfTheLastWindowDiscardsTheReadingUnderWay) {
    TestRuntime::run([this]() -> Task<void> {
        machine->setDockBadge(mail, std::string("6"));
        auto dock = pidOf("com.apple.dock");
        setBehaviour(dock, [](auto& behaviour) { behaviour.responseTime = Concurrency::milliseconds(100); });
        auto state = monitor->startObserving(window("Inbox"));
        co_await Concurrency::sleep(Concurrency::milliseconds(10));
        monitor->stopObserving(window("Inbox"));
        EXPECT_FALSE(monitor->isPolling());
        co_await Concurrency::sleep(Concurrency::seconds(5));
        EXPECT_FALSE(state->hasLoaded());
        // The cancelled reading stopped at its next checkpoint instead of enumerating the whole Dock.
        EXPECT_LT(machine->accessibilityRequestCount(dock), 5u);
    });
}

TEST(ScreenCaptureAccess, IsAskedOnceAndKeptForTheRun) {
    auto machine = Simulator::Machine::make();
    Simulator::Machine::Installation installation(machine);
    auto settings = machine->settings();
    settings.screenCaptureAllowed = false;
    machine->setSettings(settings);
    WT::resetScreenCaptureAccessForTesting();
    EXPECT_FALSE(WT::hasScreenCaptureAccess());
    settings.screenCaptureAllowed = true;
    machine->setSettings(settings);
    EXPECT_FALSE(WT::hasScreenCaptureAccess());
}

} // namespace DockBadgeTests
