#pragma once

#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// The profile editor's tests: a store of its own name on a simulated Mac whose first display has two regular
// desktops and a full-screen one, a window for the prompts, and an unsaved-changes prompt answered from a script.
namespace ProfilesEditorTesting {

using namespace Workspace;
using namespace WorkspaceTesting;

// Answers the unsaved-changes prompt in order; `whileOpen` runs while the prompt is showing, and `delay` keeps it
// open that long on the virtual clock.
struct ScriptedUnsavedChangesPrompt {
    struct Request {
        std::string name;
        bool canSave = false;
        bool hadWindow = false;
    };
    std::deque<UnsavedChangesDecision> answers;
    std::vector<Request> requests;
    std::function<void()> whileOpen;
    Concurrency::Duration delay = Concurrency::Duration::zero();

    WorkspaceProfilesViewModel::UnsavedChangesPrompt callback() {
        return [this](std::string name, bool canSave,
                      std::shared_ptr<NSWindow> window) -> Concurrency::Task<UnsavedChangesDecision> {
            requests.push_back({name, canSave, window != nullptr});
            if (delay > Concurrency::Duration::zero()) {
                try {
                    co_await Concurrency::sleep(delay);
                } catch (...) {
                }
            }
            if (whileOpen) {
                whileOpen();
            }
            auto answer = answers.empty() ? UnsavedChangesDecision::cancel : answers.front();
            if (!answers.empty()) {
                answers.pop_front();
            }
            co_return answer;
        };
    }
};

class ProfilesEditorTest : public WindowToolsTesting::SimulatedMac {
protected:
    ProfilesEditorTest() : SimulatedMac(world(WindowToolsTesting::fullScreenDesktopsWorld)) {}
    ~ProfilesEditorTest() override { CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves(); }

    // Runs the body as a task on the virtual clock (the store's saves keep to it).
    template <class Body> static void onTheVirtualClock(Body body) {
        Concurrency::TestRuntime::run([body]() mutable -> Concurrency::Task<void> { co_await body(); });
    }

    // Two stored profiles: "Work" with a layout on its first desktop and one in the pool, and "Home".
    void storeProfiles() {
        work = emptyProfile("Work");
        auto desktop = work.addDesktop(display("DISPLAY-A"));
        work.bindings = {layout(display("DISPLAY-A"), {window("com.example.editor")}),
                         layout(display("DISPLAY-A"), {window("com.example.mail")})};
        work.assign(work.bindings[0].id, desktop->id);
        home = emptyProfile("Home");
        store->setProfiles({work, home}, false);
    }
    std::shared_ptr<WorkspaceProfilesViewModel> makeModel(std::optional<Foundation::UUID> selected = std::nullopt) {
        auto model = WorkspaceProfilesViewModel::make(store, selected, prompt.callback());
        model->setPresentingWindow(sheetWindow);
        return model;
    }
    static WorkspaceProfile renamed(WorkspaceProfile profile, std::string name) {
        profile.name = std::move(name);
        return profile;
    }

    std::string storeName = "Tests-" + Foundation::UUID().uuidString();
    std::shared_ptr<WorkspaceWindowIDRegistry> registry = std::make_shared<WorkspaceWindowIDRegistry>();
    std::shared_ptr<WorkspaceStore> store = WorkspaceStore::make(
        storeName, nullptr, registry, {}, makeTestFolder("stash").appendingPathComponent("stash.json"));
    std::shared_ptr<NSWindow> sheetWindow = NSWindow::make(CGRectMake(100, 100, 800, 600), NSWindowStyleMaskTitled);
    ScriptedUnsavedChangesPrompt prompt;
    WorkspaceProfile work;
    WorkspaceProfile home;
};

} // namespace ProfilesEditorTesting
