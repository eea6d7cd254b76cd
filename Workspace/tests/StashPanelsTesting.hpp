#pragma once

#include "Platform/AppKit/AppKit.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/Stash/WorkspaceStashError.hpp"
#include "Workspace/tests/StashTesting.hpp"

#include <QCoreApplication>

#include <filesystem>
#include <string>

// The stash panels on the stash Mac: the Qt application their widgets need, the stores' stashers, and input
// through the machine's keyboard and pointer.
namespace StashPanelsTesting {

using namespace StashTesting;

class StashPanelMac : public StashMac {
protected:
    StashPanelMac() {
        TestSupport::qtApplication();
        WorkspaceStasher::registerFactory();
    }
    ~StashPanelMac() override {
        Concurrency::MainActor::shared().drain();
        QCoreApplication::processEvents();
    }

    template <class F> static void run(F body) { Concurrency::TestRuntime::run(std::move(body)); }
    // Lets queued jobs, machine effects and Qt events run.
    static Task<void> settle() {
        for (int round = 0; round < 4; ++round) {
            co_await Concurrency::sleep(Concurrency::milliseconds(1));
            QCoreApplication::processEvents();
        }
    }
    Task<void> type(std::uint16_t keyCode, std::uint64_t flags = 0) {
        machine->keyboard().typeKey(keyCode, flags);
        co_await settle();
    }
    // The window-server point at a place of a window of ours (points from its top-left corner).
    CGPoint pointIn(const NSWindow& window, double x, double y) const {
        auto bounds = machine->windowServerRect(window.frame());
        return CGPointMake(bounds.origin.x + x, bounds.origin.y + y);
    }
    static std::string outputPath(const std::string& name) {
        return (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name).string();
    }
    // The visible frame of the screen of a display, in screen coordinates.
    static CGRect visibleFrameOf(std::size_t index) { return NSScreen::screens().at(index)->visibleFrame(); }
};

} // namespace StashPanelsTesting
