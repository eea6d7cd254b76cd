#pragma once

#include "Grantly/Assistant/GrantlyHostApp.hpp"
#include "Grantly/Views/GrantlyAssistant.hpp"

#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <cmath>
#include <filesystem>
#include <string>

// A simulated Mac where this program is not yet trusted, with helpers for System Settings and the card.
namespace GrantlySupport {

inline bool sameFrame(CGRect a, CGRect b, double tolerance = 1e-6) {
    return std::abs(a.origin.x - b.origin.x) <= tolerance && std::abs(a.origin.y - b.origin.y) <= tolerance &&
           std::abs(a.size.width - b.size.width) <= tolerance && std::abs(a.size.height - b.size.height) <= tolerance;
}

class GrantlyViewTest : public ViewTestSupport::ViewTest {
protected:
    GrantlyViewTest() {
        auto settings = machine->settings();
        settings.accessibilityTrusted = false;
        settings.screenCaptureAllowed = false;
        machine->setSettings(settings);
    }

    static Grantly::GrantlyHostApp hostApp() { return Grantly::GrantlyHostApp::fromBundle(Foundation::Bundle::main()); }

    bool onScreen(const NSWindow& window) const {
        return machine->isWindowOnScreen(static_cast<Simulator::WindowID>(window.windowNumber()));
    }
    std::optional<Simulator::PID> settingsPID() const {
        return machine->processForBundleIdentifier(Simulator::Machine::systemSettingsBundleIdentifier);
    }
    bool settingsInFront() const {
        auto pid = settingsPID();
        return pid && machine->frontmostApplication() == pid;
    }
    // Lets virtual time pass in small steps until System Settings is in front (at most 3 s).
    Concurrency::Task<void> waitForSettingsInFront() {
        for (int step = 0; step < 300 && !settingsInFront(); ++step) {
            co_await Concurrency::sleep(Concurrency::milliseconds(10));
        }
        co_await settle();
    }
    Simulator::WindowID settingsWindow() const { return machine->systemSettingsWindows().at(0); }
    // The settings window in screen coordinates, and its screen's visible frame.
    CGRect settingsFrame() const { return machine->appKitRect(machine->window(settingsWindow())->bounds); }
    CGRect visibleFrameOfMain() const { return NSScreen::screens().at(0)->visibleFrame(); }

    static std::string outputPath(const std::string& name) {
#ifdef DESKLOOM_TEST_OUTPUT_DIR
        return (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name).string();
#else
        return (std::filesystem::temp_directory_path() / name).string();
#endif
    }
};

} // namespace GrantlySupport
