#pragma once

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Simulator/World.hpp"
#include "Workspace/Restore/RestoreRawText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/RecorderTesting.hpp"

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// A whole restore on the end-to-end world: three displays, eleven desktops and a full-screen Space, sixty windows of
// fifteen applications (five with a New Window template, one that clamps sizes, one a test can hang), recorded into
// a profile by the recorder, disturbed, then restored through the restorer's entry over the system's runtime.
namespace RestoreEndToEndTesting {

using namespace Workspace;
using Concurrency::Task;
using Concurrency::TestRuntime;

inline Foundation::URL endToEndWorldURL() {
    return Simulator::World::defaultWorldURL().deletingLastPathComponent().appendingPathComponent(
        "restore-end-to-end.json");
}

inline const std::string& endToEndWorldText() {
    static const std::string text = [] {
        std::ifstream stream(endToEndWorldURL().path());
        if (!stream) {
            throw std::runtime_error("cannot read " + endToEndWorldURL().path());
        }
        std::stringstream read;
        read << stream.rdbuf();
        return read.str();
    }();
    return text;
}

// The applications whose New Window command a template uses.
inline const std::vector<std::string> templatedApplications{"editor", "browser", "terminal", "notes", "mail"};
inline std::string e2eBundle(const std::string& name) { return "com.example.e2e." + name; }

// What the companion is asked during a restore; it is ready at once.
class EndToEndProvider final : public WorkspaceEnvironmentProvider {
public:
    int layoutSessionsBegun = 0;
    int layoutSessionsEnded = 0;
    std::vector<WorkspaceRestoreOutcome> finishedOutcomes;

    WorkspaceStageConfiguration stageConfiguration() const override { return {}; }
    WorkspaceStashConfiguration stashConfiguration() const override { return {}; }
    std::shared_ptr<WorkspaceProfilesPreferenceView> profilesPreferences() const override { return nullptr; }
    void showSettings() override {}
    void showToast(const std::string&) override {}
    Task<void> refreshLayoutState() override { co_return; }
    Task<void> beginLayoutRestore() override {
        ++layoutSessionsBegun;
        co_return;
    }
    Task<void> endLayoutRestore() override {
        ++layoutSessionsEnded;
        co_return;
    }
    Task<std::optional<std::string>> captureWindowLayout(std::string, std::map<CGWindowID, Foundation::UUID>) override {
        co_return std::nullopt;
    }
    std::optional<CGRect> logicalFrame(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<bool> isFloating(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<CGSize> filledScreenSize(const std::string&) const override { return std::nullopt; }
    Task<void> registerRestoredWindows(std::string, std::string, std::set<CGWindowID>) override { co_return; }
    // Runs at each readiness query, with the desktop and display asked about: a test unplugs or cancels there.
    std::function<void(const std::string& spaceUUID, const std::string& displayIdentifier)> onLayoutReadiness;

    Task<bool> isRestoredLayoutReady(std::string spaceUUID, std::string displayIdentifier) override {
        if (onLayoutReadiness) {
            onLayoutReadiness(spaceUUID, displayIdentifier);
        }
        co_return true;
    }
    Task<void> acceptRestoredWindowLayout(std::string, std::string, std::vector<AXLiveWindowSnapshot>) override {
        co_return;
    }
    Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool>, std::vector<AXLiveWindowSnapshot>,
                                                 std::string) override {
        co_return;
    }
    Task<void> applyRestoredBindingLayout(const WorkspaceRestoreResult&, std::vector<AXLiveWindowSnapshot>,
                                          std::string) override {
        co_return;
    }
    Task<void> commitWindowLayout(std::string) override { co_return; }
    Task<void> restoreDidFinish(WorkspaceRestoreOutcome outcome, std::vector<AXLiveWindowSnapshot>) override {
        finishedOutcomes.push_back(std::move(outcome));
        co_return;
    }
};

// Desktops switch by their hot keys (as on a system without swipe gestures) while it lives.
class HotKeyDesktopSwitching {
public:
    HotKeyDesktopSwitching() {
        auto& info = Foundation::ProcessInfo::processInfo();
        savedVersion_ = info.operatingSystemVersion();
        savedBuild_ = info.operatingSystemBuild();
        info.setOperatingSystemVersion({27, 0, 0}, "24A335");
    }
    ~HotKeyDesktopSwitching() {
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(savedVersion_, savedBuild_);
    }
    HotKeyDesktopSwitching(const HotKeyDesktopSwitching&) = delete;
    HotKeyDesktopSwitching& operator=(const HotKeyDesktopSwitching&) = delete;

private:
    Foundation::OperatingSystemVersion savedVersion_;
    std::string savedBuild_;
};

// The end-to-end world with "Photos 1" in full screen (its own Space after the third desktop of display 1), the
// templates set, and a restorer over the store's runtime and registry with the recording companion.
class EndToEndMac : public RecorderTesting::RecorderMac {
protected:
    EndToEndMac() : RecorderMac(endToEndWorldText().c_str()) {
        std::vector<AppTemplate> templates;
        for (const auto& name : templatedApplications) {
            AppTemplate appTemplate;
            appTemplate.templateName = name;
            appTemplate.bundleIds = {e2eBundle(name)};
            appTemplate.openNewWindowOperation = AppTemplateOperation::commandN();
            templates.push_back(appTemplate);
        }
        useTemplates(templates);
        // A fresh Mac has no shortcut for desktop 11 (D3-3): the user gave it Control-Option-1.
        machine->setSymbolicHotKey(128, Simulator::SymbolicHotKey{18, 0x40000 | 0x80000, true});
        restorer = WorkspaceRestorer::make(store, runtime, registry, Concurrency::seconds(0.3), companion);
        TestRuntime::run([this]() -> Task<void> {
            auto capturing = runtime->prepareRestore();
            auto captured = co_await std::move(capturing);
            for (const auto& live : captured) {
                if (live.windowID == windowNumber("Photos 1")) {
                    auto entering = runtime->setFullScreen(true, live);
                    co_await std::move(entering);
                }
            }
            co_await Concurrency::sleep(Concurrency::seconds(2));
        });
    }

    // Every desktop and full-screen Space of every display, in display order.
    std::vector<std::string> allSpaceUUIDs() const {
        std::vector<std::string> uuids;
        for (const auto& display : machine->displays()) {
            for (const auto& space : machine->spaces(display.id)) {
                uuids.push_back(space.uuid);
            }
        }
        return uuids;
    }

    // Records every desktop into a stored profile.
    WorkspaceProfile recordAll(WorkspaceRestoreMode mode) {
        auto recorded = await(recorder->recordProfile(allSpaceUUIDs(), "End to end", std::nullopt, std::nullopt, mode));
        if (!recorded) {
            throw std::runtime_error("the world was not recorded");
        }
        return *recorded;
    }

    // The restore through the entry; a failure is handed back as its exception.
    struct Run {
        std::optional<WorkspaceRestoreResult> result;
        std::exception_ptr failure;
        Concurrency::Duration elapsed{0};
    };
    Run restore(const WorkspaceProfile& profile) {
        return TestRuntime::run([&]() -> Task<Run> {
            Run run;
            auto start = Concurrency::ContinuousClock::now();
            try {
                auto restoring = restorer->restore(profile.id, WorkspaceRestorePolicy::completeWorkspace);
                run.result = co_await std::move(restoring);
            } catch (...) {
                run.failure = std::current_exception();
            }
            run.elapsed = Concurrency::ContinuousClock::now() - start;
            co_return run;
        });
    }

    // Where a window is now: its display's UUID, its desktop's UUID (the first), its frame and state.
    struct WindowEnd {
        std::string display;
        std::string desktop;
        CGRect frame{};
        bool minimized = false;
        bool fullScreen = false;
    };
    std::optional<WindowEnd> windowEnd(Simulator::WindowID id) const {
        auto window = machine->window(id);
        if (!window) {
            return std::nullopt;
        }
        WindowEnd end;
        end.frame = window->bounds;
        end.minimized = window->minimized;
        if (!window->spaces.empty()) {
            auto space = machine->space(*window->spaces.begin());
            end.desktop = space->uuid;
            end.fullScreen = space->type != Simulator::ordinarySpaceType;
            for (const auto& display : machine->displays()) {
                if (display.id == space->display) {
                    end.display = display.uuid;
                }
            }
        }
        return end;
    }
    // The live window that carries a title now (a reopened window carries its application's new-window title).
    std::vector<Simulator::WindowID> windowsTitled(const std::string& title) const {
        std::vector<Simulator::WindowID> found;
        for (const auto& window : machine->windowsFrontToBack()) {
            if (window.title == title) {
                found.push_back(window.id);
            }
        }
        return found;
    }

    HotKeyDesktopSwitching hotKeys;
    std::shared_ptr<EndToEndProvider> companion = std::make_shared<EndToEndProvider>();
    std::shared_ptr<WorkspaceRestorer> restorer;
};

} // namespace RestoreEndToEndTesting
