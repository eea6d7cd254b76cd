#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Workspace/Stash/WorkspaceSystemStashAppController.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"

#include <gtest/gtest.h>

namespace WorkspaceSystemStashAppControllerTests {

using namespace Workspace;
using Concurrency::ContinuousClock;
using Concurrency::seconds;
using Concurrency::Task;
using Concurrency::TestRuntime;
using LiveCaptureTesting::loggedCount;

// Regular applications in launch order "Zeta", "alpha" and "Beta", an accessory helper and the companion; Finder
// runs as on every Mac.
const char* controllerWorld = R"({
  "settings": {"automation": {"com.apple.finder": "granted"}},
  "displays": [{"id": 1, "uuid": "DISPLAY-A", "frame": [[0, 0], [1440, 900]], "desktops": [{"uuid": "A1"}]}],
  "applications": [
    {"bundleIdentifier": "com.example.zeta", "name": "Zeta",
     "windows": [{"title": "Zeta", "frame": [[100, 100], [400, 300]], "display": 1, "desktop": 1}]},
    {"bundleIdentifier": "com.example.alpha", "name": "alpha",
     "windows": [{"title": "alpha", "frame": [[120, 120], [400, 300]], "display": 1, "desktop": 1}]},
    {"bundleIdentifier": "com.example.beta", "name": "Beta",
     "windows": [{"title": "Beta", "frame": [[140, 140], [400, 300]], "display": 1, "desktop": 1}]},
    {"bundleIdentifier": "com.example.helper", "name": "Helper", "accessory": true},
    {"bundleIdentifier": "com.quorvane.Vantrel", "name": "Vantrel",
     "windows": [{"title": "Companion", "frame": [[160, 160], [300, 200]], "display": 1, "desktop": 1}]}
  ]
})";

// A process that never exits, counting how often it was asked.
class StubbornProcess final : public StashTerminatingProcess {
public:
    mutable int checks = 0;
    std::string bundleIdentifier() const override { return "com.example.stubborn"; }
    bool isTerminated() const override {
        ++checks;
        return false;
    }
};

class WorkspaceSystemStashAppController : public WindowToolsTesting::SimulatedMac {
protected:
    WorkspaceSystemStashAppController() : SimulatedMac(world(controllerWorld)) {}

    Simulator::PID pidOf(const std::string& bundleIdentifier) const {
        return *machine->processForBundleIdentifier(bundleIdentifier);
    }
    // A second running instance of Beta.
    Simulator::PID startSecondBeta() {
        auto first = *machine->process(pidOf("com.example.beta"));
        Simulator::ProcessSpec spec;
        spec.name = "Beta";
        spec.executablePath = first.executablePath;
        spec.bundleIdentifier = "com.example.beta";
        spec.bundlePath = first.bundlePath;
        spec.localizedName = "Beta Two";
        spec.activationPolicy = Simulator::ActivationPolicy::regular;
        spec.isApplication = true;
        spec.connectToWindowServer = true;
        return machine->startProcess(spec);
    }
    static std::vector<std::shared_ptr<StashTerminatingProcess>> waitFor(
        std::vector<std::shared_ptr<StashTerminatingProcess>> handles, Concurrency::Duration interval,
        Concurrency::Duration timeout, Concurrency::Duration& elapsed) {
        return TestRuntime::run([&]() -> Task<std::vector<std::shared_ptr<StashTerminatingProcess>>> {
            auto start = ContinuousClock::now();
            auto waiting = Workspace::WorkspaceSystemStashAppController::waitForTermination(handles, interval, timeout);
            auto running = co_await std::move(waiting);
            elapsed = ContinuousClock::now() - start;
            co_return running;
        });
    }

    Workspace::WorkspaceSystemStashAppController controller;
};

TEST_F(WorkspaceSystemStashAppController, CandidatesAreRegularUnprotectedOncePerBundleByNameFinderLast) {
    startSecondBeta();
    auto candidates = controller.runningQuitCandidates();
    std::vector<std::string> identifiers;
    std::vector<std::string> names;
    for (const auto& candidate : candidates) {
        identifiers.push_back(candidate.bundleIdentifier);
        names.push_back(candidate.localizedName);
    }
    EXPECT_EQ(identifiers, (std::vector<std::string>{"com.example.alpha", "com.example.beta", "com.example.zeta",
                                                     "com.apple.finder"}));
    // The first instance stands for the bundle.
    EXPECT_EQ(names[1], "Beta");
    EXPECT_TRUE(candidates[1].bundleURL.has_value());
}

TEST_F(WorkspaceSystemStashAppController, AsksEveryInstanceOfTheChosenButNeverFinderOrProtectedOnes) {
    auto second = startSecondBeta();
    TestRuntime::run([&]() -> Task<void> {
        std::set<std::string> untouchable{"com.apple.finder", "com.quorvane.Vantrel", "com.quorvane.Deskloom"};
        if (auto own = Foundation::Bundle::main().bundleIdentifier()) {
            untouchable.insert(*own);
        }
        EXPECT_TRUE(controller.terminateApplications(untouchable).empty());

        auto handles = controller.terminateApplications({"com.example.beta", "com.example.gone", "com.apple.finder"});
        EXPECT_EQ(handles.size(), 2u);
        for (const auto& handle : handles) {
            EXPECT_EQ(handle->bundleIdentifier(), "com.example.beta");
        }
        co_await Concurrency::sleep(seconds(1));
        for (const auto& handle : handles) {
            EXPECT_TRUE(handle->isTerminated());
        }
        EXPECT_FALSE(machine->process(second).has_value());
        for (const auto& kept : {"com.apple.finder", "com.quorvane.Vantrel", "com.example.zeta"}) {
            EXPECT_TRUE(machine->processForBundleIdentifier(kept).has_value()) << kept;
        }
    });
}

TEST_F(WorkspaceSystemStashAppController, TheWaitKeepsToItsPollBudgetOnVirtualTime) {
    struct Budget {
        double interval;
        double timeout;
        int polls;
    };
    for (const auto& test : {Budget{0.15, 5, 34}, Budget{0, 5, 1}, Budget{-1, 5, 1}, Budget{1, 0.5, 1}, Budget{1, 3, 3}}) {
        EXPECT_EQ(Workspace::WorkspaceSystemStashAppController::terminationPollBudget(seconds(test.interval),
                                                                                      seconds(test.timeout)),
                  test.polls)
            << test.interval << " " << test.timeout;
    }

    // A refusing application: 34 sleeps of 0.15 s, and it is reported.
    auto stubborn = std::make_shared<StubbornProcess>();
    Concurrency::Duration elapsed{};
    auto running = waitFor({stubborn}, seconds(0.15), seconds(5), elapsed);
    EXPECT_EQ(elapsed, 34 * seconds(0.15));
    EXPECT_EQ(stubborn->checks, 35); // one check per poll, one for the report
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0], stubborn);

    // An application that quits within 0.2 s ends the wait at the next poll; nothing at all returns at once.
    TestRuntime::run([&]() -> Task<void> {
        auto handles = controller.terminateApplications({"com.example.zeta"});
        for (int round = 0; round < 2; ++round) {
            auto start = ContinuousClock::now();
            auto waiting = Workspace::WorkspaceSystemStashAppController::waitForTermination(handles, seconds(0.15),
                                                                                          seconds(5));
            auto left = co_await std::move(waiting);
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(ContinuousClock::now() - start, round == 0 ? 2 * seconds(0.15) : Concurrency::Duration::zero());
        }
    });
    running = waitFor({}, seconds(0.15), seconds(5), elapsed);
    EXPECT_EQ(elapsed, Concurrency::Duration::zero());
}

TEST_F(WorkspaceSystemStashAppController, ACancelledWaitEndsQuietlyAtItsSleep) {
    auto stubborn = std::make_shared<StubbornProcess>();
    TestRuntime::run([&]() -> Task<void> {
        auto start = ContinuousClock::now();
        auto waiting = Concurrency::spawn(Concurrency::MainActor::shared(), [stubborn] {
            return Workspace::WorkspaceSystemStashAppController::waitForTermination({stubborn}, seconds(0.15),
                                                                                  seconds(5));
        });
        co_await Concurrency::sleep(seconds(1));
        waiting.cancel();
        auto running = co_await waiting.value();
        EXPECT_EQ(running.size(), 1u);
        EXPECT_LT(ContinuousClock::now() - start, seconds(1.1));
    });
}

// The script runs as a child of its own through the stand-in tool at the Mac path.
TEST_F(WorkspaceSystemStashAppController, ClosesFinderWindowsAndStopsAHungScriptAtThreeSeconds) {
    machine->serveControlSocket();
    auto finder = pidOf("com.apple.finder");
    auto openFinderWindow = [&] {
        return machine->createWindow(finder, Simulator::WindowSpec::titled("Documents", CGRectMake(200, 200, 500, 400)));
    };
    auto closeTimed = [&](Concurrency::Duration& elapsed) {
        TestRuntime::run([&]() -> Task<void> {
            auto start = ContinuousClock::now();
            auto closing = controller.closeAllFinderWindows();
            co_await std::move(closing);
            elapsed = ContinuousClock::now() - start;
        });
    };

    auto documents = openFinderWindow();
    Concurrency::Duration elapsed{};
    closeTimed(elapsed);
    EXPECT_FALSE(machine->window(documents).has_value());
    EXPECT_TRUE(machine->process(finder).has_value());
    EXPECT_LT(elapsed, seconds(3));

    machine->setOsascriptBehaviour(Simulator::Machine::StandInToolBehaviour::hangs);
    auto kept = openFinderWindow();
    closeTimed(elapsed);
    EXPECT_EQ(elapsed, seconds(3));
    EXPECT_TRUE(machine->window(kept).has_value());

    machine->setOsascriptBehaviour(Simulator::Machine::StandInToolBehaviour::missing);
    long before = loggedCount("Stash failed to close Finder windows");
    closeTimed(elapsed);
    CoreSupport::Logger::flush();
    EXPECT_EQ(loggedCount("Stash failed to close Finder windows"), before + 1);
    EXPECT_TRUE(machine->window(kept).has_value());
    machine->stopServingControlSocket();
}

} // namespace WorkspaceSystemStashAppControllerTests
