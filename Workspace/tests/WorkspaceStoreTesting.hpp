#pragma once

#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <algorithm>
#include <string>
#include <vector>

// A store of its own name for each test (so tests share no stored key), its stash file in a fresh folder, and a
// simulated Mac with two displays under it. Messages the standalone provider would show are collected.
namespace WorkspaceTesting {

class StoreTest : public WindowToolsTesting::SimulatedMac {
protected:
    StoreTest() : SimulatedMac(world(WindowToolsTesting::twoDisplayWorld)) {
        WorkspaceEnvironment::setAlertPresenter(
            [this](const std::string& message, const std::string&) { alerts.push_back(message); });
    }
    ~StoreTest() override {
        // A save still waiting for its delay would otherwise land after the test, in a folder that is gone.
        CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
        WorkspaceEnvironment::setAlertPresenter({});
    }

    // Runs `body` as a task on the virtual clock, so the saves it schedules keep to the test's own time.
    template <class Body> static void onTheVirtualClock(Body body) {
        Concurrency::TestRuntime::run([body]() mutable -> Concurrency::Task<void> {
            body();
            co_return;
        });
    }

    std::shared_ptr<WorkspaceStore> makeStore() {
        return WorkspaceStore::make(storeName, nullptr, registry, {}, stashURL);
    }

    std::string key() const { return "com.quorvane.Deskloom." + storeName; }
    static std::shared_ptr<Foundation::UserDefaults> suite(std::string_view name = WorkspaceStore::suiteName) {
        return Foundation::UserDefaults::suite(name);
    }
    // What the current suite holds for this store, parsed.
    std::optional<nlohmann::json> stored() const {
        auto data = suite()->dataForKey(key());
        return data ? std::optional(nlohmann::json::parse(data->toString())) : std::nullopt;
    }
    void store(std::string_view text, std::string_view suiteName = WorkspaceStore::suiteName) const {
        suite(suiteName)->set(Foundation::Data(text), key());
    }

    // Log lines of this test's store that contain `text`.
    static long logged(const std::string& text) { return LogFiles::loggedCount(text); }

    std::string storeName = "Tests-" + Foundation::UUID().uuidString();
    Foundation::URL stashURL = makeTestFolder("stash").appendingPathComponent("stash.json");
    std::shared_ptr<WorkspaceWindowIDRegistry> registry = std::make_shared<WorkspaceWindowIDRegistry>();
    std::vector<std::string> alerts;
};

// A profile with one layout of the given recorded windows.
inline WorkspaceProfile profileWithWindows(const std::string& name, std::vector<AXWindowSnapshot> windows) {
    auto profile = emptyProfile(name);
    profile.bindings = {layout(display("DISPLAY-A"), std::move(windows))};
    return profile;
}

} // namespace WorkspaceTesting
