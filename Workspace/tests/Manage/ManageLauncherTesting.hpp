#pragma once

#include "Workspace/Manage/ProfilesManageLauncher.hpp"
#include "Workspace/Manage/WorkspaceProfilesPanel.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorTesting.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <QCoreApplication>

#include <memory>

namespace ProfilesEditorTesting {

// The profile editor's world with the Manage Workspaces window opened as the host opens it, through the shared
// launcher. The launcher outlives the test, so the window it left open is closed with the test.
class ManageLauncherTest : public ProfilesEditorTest {
protected:
    ManageLauncherTest() { (void)TestSupport::qtApplication(); }
    ~ManageLauncherTest() override { closeWindow(); }

    static const std::shared_ptr<ProfilesManageLauncher>& launcher() { return ProfilesManageLauncher::shared(); }
    static void closeWindow() {
        if (auto panel = launcher()->window()) {
            panel->closeDiscardingContent();
        }
        settle();
    }
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            Concurrency::MainActor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    // Inside a run on the virtual clock: lets the clock move on and the views take what was posted to them.
    static Concurrency::Task<void> pause(double seconds) {
        co_await Concurrency::sleep(Concurrency::seconds(seconds));
        QCoreApplication::processEvents();
    }
};

} // namespace ProfilesEditorTesting
