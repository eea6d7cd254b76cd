#pragma once

#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "Platform/AppKit/NSModalPresenter.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"
#include "Workspace/tests/TemplateTesting.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The recorder on a simulated Mac: a store of its own over the system's runtime, and a provider double that answers
// what only the companion window manager knows (layout text, floating flags, layout errors).
namespace RecorderTesting {

using namespace Workspace;
using LiveCaptureTesting::listOf;
using LiveCaptureTesting::loggedCount;
using LiveCaptureTesting::setOf;
using Concurrency::Task;
using Concurrency::TestRuntime;

// Display A: six desktops and, after the fourth, a full-screen Space; display B: two desktops and a full-screen
// Space. Every window is 600 × 400 or smaller, away from the edges.
inline const char* recorderWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 25,
     "dockHeight": 0,
     "desktops": [{"uuid": "A1"}, {"uuid": "A2"}, {"uuid": "A3"}, {"uuid": "A4"}, {"uuid": "A-FULL", "type": 4},
                  {"uuid": "A5"}, {"uuid": "A6"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]], "menuBarHeight": 24,
     "desktops": [{"uuid": "B1"}, {"uuid": "B2"}, {"uuid": "B-FULL", "type": 4}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Editor A2", "frame": [[100, 125], [600, 400]], "display": 1, "desktop": 2},
                 {"title": "Editor A4", "frame": [[200, 225], [500, 300]], "display": 1, "desktop": 4},
                 {"title": "Editor B1", "frame": [[1540, 100], [600, 400]], "display": 2, "desktop": 1}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Viewer A2", "frame": [[300, 325], [400, 300]], "display": 1, "desktop": 2},
                 {"title": "Viewer minimised", "frame": [[300, 325], [400, 300]], "display": 1, "desktop": 2,
                  "minimized": true}]},
    {"bundleIdentifier": "com.quorvane.Vantrel", "name": "Vantrel",
     "windows": [{"title": "Companion", "frame": [[500, 425], [300, 200]], "display": 1, "desktop": 2}]},
    {"bundleIdentifier": "com.quorvane.Deskloom", "name": "Deskloom Helper",
     "windows": [{"title": "Own", "frame": [[520, 445], [300, 200]], "display": 1, "desktop": 2}]}
  ],
  "frontmost": "com.example.editor"
})";

// What only the companion knows, as the tests set it; everything else does nothing.
class ProviderDouble final : public WorkspaceEnvironmentProvider {
public:
    std::map<std::string, std::string> layoutTextBySpace;
    std::set<CGWindowID> floatingWindows;
    // The errors of the next layout refreshes, in order (null: that refresh succeeds).
    std::deque<std::exception_ptr> refreshErrors;
    // Every layout request: the Space and the map it was handed.
    std::vector<std::pair<std::string, std::map<CGWindowID, Foundation::UUID>>> layoutRequests;
    // Runs before each layout answer; a test suspends or fails there.
    std::function<Task<void>(const std::string& spaceUUID)> beforeLayoutAnswer;
    int refreshCount = 0;

    WorkspaceStageConfiguration stageConfiguration() const override { return {}; }
    WorkspaceStashConfiguration stashConfiguration() const override { return {}; }
    std::shared_ptr<WorkspaceProfilesPreferenceView> profilesPreferences() const override { return nullptr; }
    void showSettings() override {}
    void showToast(const std::string&) override {}

    Task<void> refreshLayoutState() override {
        ++refreshCount;
        if (!refreshErrors.empty()) {
            auto error = refreshErrors.front();
            refreshErrors.pop_front();
            if (error) {
                std::rethrow_exception(error);
            }
        }
        co_return;
    }
    Task<void> beginLayoutRestore() override { co_return; }
    Task<void> endLayoutRestore() override { co_return; }
    Task<std::optional<std::string>>
    captureWindowLayout(std::string spaceUUID, std::map<CGWindowID, Foundation::UUID> snapshotUUIDByWindowID) override {
        layoutRequests.emplace_back(spaceUUID, snapshotUUIDByWindowID);
        if (beforeLayoutAnswer) {
            auto waiting = beforeLayoutAnswer(spaceUUID);
            co_await std::move(waiting);
        }
        auto found = layoutTextBySpace.find(spaceUUID);
        co_return found == layoutTextBySpace.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<CGRect> logicalFrame(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<bool> isFloating(CGWindowID windowID, const std::string&) const override {
        return floatingWindows.contains(windowID) ? std::optional(true) : std::nullopt;
    }
    std::optional<CGSize> filledScreenSize(const std::string&) const override { return std::nullopt; }
    Task<void> registerRestoredWindows(std::string, std::string, std::set<CGWindowID>) override { co_return; }
    Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool>, std::vector<AXLiveWindowSnapshot>,
                                                 std::string) override {
        co_return;
    }
    Task<void> applyRestoredBindingLayout(const WorkspaceRestoreResult&, std::vector<AXLiveWindowSnapshot>,
                                          std::string) override {
        co_return;
    }
    Task<void> commitWindowLayout(std::string) override { co_return; }
    Task<void> restoreDidFinish(WorkspaceRestoreOutcome, std::vector<AXLiveWindowSnapshot>) override { co_return; }
};

// The recorder of a fresh store on the recorder's Mac, which serves its control socket so template scripts reach
// the stand-in tools. Automation of System Events is granted unless a test says otherwise; alerts are answered by
// a scripted presenter; templates are set per test.
class RecorderMac : public LiveCaptureTesting::LiveMac {
protected:
    static constexpr const char* systemEvents = "com.apple.systemevents";

    explicit RecorderMac(const char* json = recorderWorld) : LiveMac(json) {
        machine->serveControlSocket();
        machine->automation().setPermission(systemEvents, Simulator::AutomationPermission::granted);
        WorkspaceEnvironment::setProvider(provider);
        NSModalPresenter::install(presenter);
        AppAdapter::shared().setTemplateCollections({});
        WorkspaceRecorder::registerWithStore();
        store = WorkspaceStore::make(storeName, runtime, registry, {}, stashURL);
        recorder = store->recorder();
    }
    ~RecorderMac() override {
        Concurrency::MainActor::shared().drain();
        CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
        AppAdapter::shared().invalidateTemplateCache();
        NSModalPresenter::install(nullptr);
        WorkspaceEnvironment::setProvider(nullptr);
        machine->stopServingControlSocket();
    }

    template <class T> static T await(Task<T> task) {
        return TestRuntime::run([&]() -> Task<T> { co_return co_await std::move(task); });
    }

    // A template for the bundle with the policy and, when given, a capture script.
    static void useTemplates(std::vector<AppTemplate> templates) {
        AppAdapter::shared().setTemplateCollections({std::move(templates), {}});
    }
    static AppTemplate templateFor(const std::string& bundleIdentifier, AppTemplate::ArgumentPolicy policy,
                                   std::optional<std::string> captureScript = std::nullopt) {
        AppTemplate appTemplate;
        appTemplate.templateName = bundleIdentifier;
        appTemplate.bundleIds = {bundleIdentifier};
        appTemplate.argumentPolicy = policy;
        if (captureScript) {
            appTemplate.captureArguments = AppTemplateOperation::shell(*captureScript);
        }
        return appTemplate;
    }

    // System Events refused: the permission request's alert is dismissed.
    void denyAutomation() {
        machine->automation().setPermission(systemEvents, Simulator::AutomationPermission::denied);
        presenter->answerNextAlertWithButton("Cancel");
    }
    // A poll as the recorder would make it.
    WorkspaceRuntime::RecordingPoll poll() { return await(runtime->pollLiveWindows()); }
    CGWindowID windowNumber(const std::string& title) const { return static_cast<CGWindowID>(window(title)); }
    static const AXLiveWindowSnapshot& live(const std::vector<AXLiveWindowSnapshot>& windows, CGWindowID windowID) {
        for (const auto& candidate : windows) {
            if (candidate.windowID == windowID) {
                return candidate;
            }
        }
        throw std::runtime_error("no live window " + std::to_string(windowID));
    }
    // Titles of a layout's windows, through the map back to the live windows.
    std::vector<CGWindowID> windowNumbers(const WorkspaceBinding& binding,
                                          const std::map<Foundation::UUID, CGWindowID>& mappings) const {
        std::vector<CGWindowID> numbers;
        for (const auto& recorded : binding.windows) {
            auto found = mappings.find(recorded.uuid);
            numbers.push_back(found == mappings.end() ? 0 : found->second);
        }
        return numbers;
    }
    const WorkspaceProfile* storedProfile(const Foundation::UUID& id) const {
        for (const auto& profile : store->profiles()) {
            if (profile.id == id) {
                return &profile;
            }
        }
        return nullptr;
    }
    static long logged(const std::string& text) {
        CoreSupport::Logger::flush();
        return loggedCount(text);
    }

    TemplateTesting::TemporaryFolder temporary;
    std::shared_ptr<ProviderDouble> provider = std::make_shared<ProviderDouble>();
    std::shared_ptr<NSScriptedPresenter> presenter = std::make_shared<NSScriptedPresenter>();
    std::shared_ptr<WorkspaceSystemRuntime> runtime = WorkspaceSystemRuntime::makeShared();
    std::shared_ptr<WorkspaceWindowIDRegistry> registry = std::make_shared<WorkspaceWindowIDRegistry>();
    std::string storeName = "Recorder-" + Foundation::UUID().uuidString();
    Foundation::URL stashURL = makeTestFolder("stash").appendingPathComponent("stash.json");
    std::shared_ptr<WorkspaceStore> store;
    std::shared_ptr<WorkspaceRecorder> recorder;
};

} // namespace RecorderTesting
