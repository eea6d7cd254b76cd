#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreWindowController.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/Templates/AppTemplate.hpp"
#include "Workspace/Templates/AppTemplateOperation.hpp"
#include "Workspace/tests/RecorderTesting.hpp"
#include "Workspace/tests/RestoreOverlay/OverlayClickTesting.hpp"

#include <QCoreApplication>

#include <memory>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// The lock-out mended end to end: a real restore on the simulated Mac whose application hangs, with the overlay's
// controller on the restorer.
namespace WorkspaceRestoreWindowControllerHungAppTests {

using namespace RecorderTesting;
using Concurrency::Task;
using Workspace::WorkspaceRestoreWindowController;

// One display with one desktop: three windows of an application that will hang, and "Below", a window of another
// application that nothing restores, away from them.
const char* const hungAppWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 25,
     "dockHeight": 0, "desktops": [{"uuid": "A1"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.hung", "name": "Hung",
     "windows": [{"title": "Hung 1", "frame": [[100, 125], [400, 300]], "display": 1, "desktop": 1},
                 {"title": "Hung 2", "frame": [[150, 175], [400, 300]], "display": 1, "desktop": 1},
                 {"title": "Hung 3", "frame": [[200, 225], [400, 300]], "display": 1, "desktop": 1}]},
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Below", "frame": [[900, 500], [400, 300]], "display": 1, "desktop": 1}]}
  ],
  "frontmost": "com.example.editor"
})";

class WorkspaceRestoreWindowControllerWithAHungApp : public RecorderMac {
protected:
    WorkspaceRestoreWindowControllerWithAHungApp() : RecorderMac(hungAppWorld) {
        TestSupport::qtApplication();
        restorer = Workspace::WorkspaceRestorer::make(store, runtime, registry, Concurrency::seconds(0.3), nullptr);
    }
    ~WorkspaceRestoreWindowControllerWithAHungApp() override {
        Concurrency::MainActor::shared().drain();
        QCoreApplication::processEvents();
        Workspace::AppAdapter::shared().setTemplateCollections({});
    }

    static Task<void> settle(double seconds = 0.001) {
        co_await Concurrency::sleep(Concurrency::seconds(seconds));
        QCoreApplication::processEvents();
    }
    // Where a click at a window-server point goes.
    std::optional<Simulator::WindowID> clickAt(CGPoint point) {
        return RestoreOverlayTesting::overlayClickTarget(*machine, point);
    }

    std::shared_ptr<Workspace::WorkspaceRestorer> restorer;
};

// Every call to the hung application waits out the messaging timeout, so the progress stands still for over 30 s.
TEST_F(WorkspaceRestoreWindowControllerWithAHungApp, ThirtySecondsWithoutProgressLetAClickThrough) {
    auto recorded = await(recorder->recordProfile({"A1"}, "Hung", std::nullopt, std::nullopt,
                                                  Workspace::WorkspaceRestoreMode::partial));
    ASSERT_TRUE(recorded);
    for (const char* title : {"Hung 1", "Hung 2"}) {
        machine->setWindowBounds(window(title), CGRectMake(500, 300, 400, 300));
    }
    // A window to open again: only a restore that launches something shows its status.
    AppTemplate reopening;
    reopening.templateName = "Hung";
    reopening.bundleIds = {"com.example.hung"};
    reopening.openNewWindowOperation = AppTemplateOperation::commandN();
    useTemplates({reopening});
    machine->closeWindow(window("Hung 3"));
    setBehaviour(pidOf("com.example.hung"), [](Simulator::AccessibilityBehaviour& behaviour) { behaviour.hung = true; });
    const auto below = window("Below");
    const CGPoint belowPoint = CGPointMake(1100, 650);

    TestRuntime::run([&]() -> Task<void> {
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        bool ended = false;
        auto restoring = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            try {
                auto running = restorer->restore(recorded->id, Workspace::WorkspaceRestorePolicy::completeWorkspace);
                co_await std::move(running);
            } catch (...) {
            }
            ended = true;
        });
        // The progress as the lock-out watches it: phase, display phases and binding rows.
        using Seen = std::tuple<Workspace::WorkspaceRestoreProgress::Phase,
                                std::map<std::string, Workspace::WorkspaceRestoreProgress::Phase>,
                                std::vector<Workspace::WorkspaceRestoreProgress::Binding>>;
        std::optional<Seen> seen;
        const double start = CACurrentMediaTime();
        double elapsed = 0;
        double lastChange = 0;
        std::optional<double> releasedAt;
        bool clickedWhileLocked = false;
        constexpr double step = 0.1;
        while (!ended && elapsed < 300) {
            co_await settle(step);
            elapsed = CACurrentMediaTime() - start;
            const auto& activity = restorer->currentRestore();
            if (!activity) {
                continue;
            }
            const auto& progress = *activity->progress;
            Seen now{progress.phase(), progress.displayPhases(), progress.bindings()};
            if (now != seen) {
                seen = std::move(now);
                if (!releasedAt) {
                    lastChange = elapsed;
                }
            }
            if (!clickedWhileLocked && !controller->panels().empty() && progress.isInProgress()) {
                // While the restore runs, a click on the display lands on the overlay.
                clickedWhileLocked = true;
                const auto panel = controller->panels().begin()->second;
                EXPECT_EQ(clickAt(belowPoint), std::optional(static_cast<Simulator::WindowID>(panel->windowNumber())));
            }
            if (!releasedAt && controller->lockOutReleased()) {
                releasedAt = elapsed;
                EXPECT_TRUE(progress.isInProgress());
                // The card stays and the restore goes on, but the window below takes the click.
                EXPECT_FALSE(controller->panels().empty());
                EXPECT_EQ(clickAt(belowPoint), std::optional(below));
            }
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(clickedWhileLocked);
        CO_ASSERT_TRUE(releasedAt);
        // Thirty seconds after the progress last moved (the loop sees each at most a step late).
        EXPECT_NEAR(*releasedAt - lastChange, 30, step + 0.01);
        co_await restoring.value();
    });
}

} // namespace WorkspaceRestoreWindowControllerHungAppTests
