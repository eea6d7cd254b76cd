#pragma once

#include "Deskloom/DeskloomWorkspaceEnvironmentProvider.hpp"
#include "VantrelIPC/Protocol/VantrelIPCError.hpp"
#include "VantrelIPC/tests/LinkTestSupport.hpp"
#include "VantrelIPC/tests/LinkWorld.hpp"
#include "VantrelIPC/tests/ScriptedService.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/tests/SimulatedMac.hpp"
#include "Workspace/Restore/WorkspaceRestoreResult.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Network/tests/SocketFolder.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// A simulated Mac with two displays, a scripted companion on a private socket, and the host provider over a
// client of that socket.
namespace EnvironmentProviderTesting {

using Concurrency::Task;
using Deskloom::DeskloomWorkspaceEnvironmentProvider;
using RestoreSession = DeskloomWorkspaceEnvironmentProvider::RestoreSession;
using VantrelIPC::VantrelIPCError;
using Workspace::AXLiveWindowSnapshot;

inline const char* providerWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]],
     "desktops": [{"uuid": "A1"}, {"uuid": "A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "B1"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Left", "frame": [[0, 25], [720, 875]], "display": 1, "desktop": 1},
                 {"title": "Right", "frame": [[720, 25], [720, 875]], "display": 1, "desktop": 1},
                 {"title": "External", "frame": [[1440, 25], [1920, 1055]], "display": 2, "desktop": 1}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Photo", "frame": [[1500, 100], [400, 300]], "display": 2, "desktop": 1}]}
  ]
})";

// The scripted companion, also keeping what the requests carried.
class RecordingService : public ScriptedService {
public:
    std::vector<VantrelIPC::VantrelRestoreTarget> acceptedTargets;
    std::vector<std::vector<VantrelIPC::VantrelWindowIdentity>> acceptedWindows;
    std::vector<VantrelIPC::VantrelLayoutRestore> layouts;
    std::vector<VantrelIPC::VantrelFloatingRestore> floatings;
    std::vector<VantrelIPC::VantrelRestoreTarget> commits;
    // Desktops whose layout is not ready; every other one is.
    std::set<std::string> notReady;

    bool isLayoutReady(const VantrelIPC::VantrelRestoreTarget& target) override {
        calls.push_back("isLayoutReady " + target.spaceUUID);
        if (auto failure = failures.find("isLayoutReady"); failure != failures.end()) {
            std::rethrow_exception(failure->second);
        }
        return notReady.count(target.spaceUUID) == 0;
    }
    Task<void> acceptLayoutWindows(VantrelIPC::VantrelRestoreTarget target,
                                   std::vector<VantrelIPC::VantrelWindowIdentity> windows) override {
        acceptedTargets.push_back(target);
        acceptedWindows.push_back(windows);
        co_await ScriptedService::acceptLayoutWindows(std::move(target), std::move(windows));
    }
    Task<void> applyLayout(VantrelIPC::VantrelLayoutRestore restore) override {
        layouts.push_back(restore);
        co_await ScriptedService::applyLayout(std::move(restore));
    }
    Task<void> applyFloatingStates(VantrelIPC::VantrelFloatingRestore restore) override {
        floatings.push_back(restore);
        co_await ScriptedService::applyFloatingStates(std::move(restore));
    }
    Task<void> commitLayout(VantrelIPC::VantrelRestoreTarget target) override {
        commits.push_back(target);
        co_await ScriptedService::commitLayout(std::move(target));
    }
};

inline std::exception_ptr linkError(VantrelIPCError::Case value) {
    return std::make_exception_ptr(VantrelIPCError(value));
}

// Brace lists trip the compiler inside a coroutine frame; inside one, lists are made by these calls.
template <class... Windows> std::vector<AXLiveWindowSnapshot> windowsOf(Windows... windows) {
    std::vector<AXLiveWindowSnapshot> list;
    (list.push_back(std::move(windows)), ...);
    return list;
}
template <class... Numbers> std::set<CGWindowID> numbersOf(Numbers... numbers) {
    std::set<CGWindowID> set;
    (set.insert(numbers), ...);
    return set;
}
template <class... Texts> std::vector<std::string> textsOf(Texts... texts) {
    std::vector<std::string> list;
    (list.push_back(std::string(texts)), ...);
    return list;
}
// The service fails `operation` (and nothing else) with `value`.
inline void failOnly(ScriptedService& service, const std::string& operation, VantrelIPCError::Case value) {
    service.failures.clear();
    service.failures[operation] = linkError(value);
}

// The simulated Mac, the companion's socket and the provider; the companion server is made inside the run.
class ProviderTest : public WindowToolsTesting::SimulatedMac {
protected:
    ProviderTest() : SimulatedMac(world(providerWorld)) {}
    ~ProviderTest() override { Workspace::WorkspaceEnvironment::setProvider(nullptr); }

    template <class Body> static void run(Body body) { Concurrency::TestRuntime::run(std::move(body)); }

    // Listening from now on.
    Task<void> startCompanion() {
        server = VantrelIPC::VantrelServer::make(service, path, std::chrono::seconds(600));
        co_await server->start();
    }
    // Lets held calls go and stops the server, so that nothing of the test outlives its run.
    Task<void> finish() {
        service->releaseAll();
        co_await LinkTesting::settle();
        provider->resetLayoutSession();
        if (server) {
            server->stop();
        }
        co_await LinkTesting::settle();
    }
    // A session with the companion, its capture holding `state`.
    Task<void> beginWithCompanion(VantrelIPC::VantrelLayoutState state = VantrelIPC::VantrelLayoutState::empty()) {
        service->state = std::move(state);
        if (!server) {
            co_await startCompanion();
        }
        co_await provider->beginLayoutRestore();
        EXPECT_TRUE(provider->restoreSession() && provider->restoreSession()->isVantrel());
    }

    Simulator::WindowID windowTitled(std::string_view title) const {
        for (const auto& window : machine->windowsFrontToBack()) {
            if (window.title == title) {
                return window.id;
            }
        }
        ADD_FAILURE() << "no window " << std::string(title);
        return 0;
    }
    Simulator::PID ownerOf(Simulator::WindowID window) const { return machine->window(window)->owner; }
    Foundation::Date startOf(Simulator::PID pid) const { return *WindowTools::processStartDate(pid); }

    // The live window as capture would give it, on `spaceUUID`.
    AXLiveWindowSnapshot liveWindow(std::string_view title, const std::string& spaceUUID) const {
        AXLiveWindowSnapshot window;
        window.windowID = windowTitled(title);
        auto found = machine->window(window.windowID);
        window.frame = found->bounds;
        window.snapshot.frame = found->bounds;
        window.snapshot.appInfo.pid = found->owner;
        window.spaceUUID = spaceUUID;
        window.processLaunchDate = startOf(found->owner);
        return window;
    }
    // The companion's entry for the live window.
    VantrelIPC::VantrelWindowLayoutState entry(std::string_view title, const std::string& spaceUUID,
                                               std::optional<CGRect> logicalFrame, std::optional<bool> floating) const {
        auto window = windowTitled(title);
        return {{window, ownerOf(window), startOf(ownerOf(window))}, spaceUUID, logicalFrame, floating};
    }

    // Named, so that no literal is an argument inside an awaited expression.
    const std::string A1 = "A1", A2 = "A2", B1 = "B1", displayA = "DISPLAY-A", displayB = "DISPLAY-B";

    SocketFolder folder;
    std::string path = folder / "ipc/layout.sock";
    std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
    std::shared_ptr<VantrelIPC::VantrelServer> server;
    std::shared_ptr<Deskloom::DeskloomPreferences> preferences = Deskloom::DeskloomPreferences::make(
        Foundation::UserDefaults::suite("EnvironmentProviderTests-" + Foundation::UUID().uuidString()));
    int settingsShown = 0;
    std::vector<std::pair<std::string, std::shared_ptr<NSScreen>>> toasts;
    std::shared_ptr<DeskloomWorkspaceEnvironmentProvider> provider = DeskloomWorkspaceEnvironmentProvider::make(
        VantrelIPC::VantrelClient::make(path, DeskloomWorkspaceEnvironmentProvider::clientRequestTimeout),
        preferences, [this] { ++settingsShown; }, nullptr,
        [this](const std::string& message, const std::shared_ptr<NSScreen>& screen) {
            toasts.emplace_back(message, screen);
        });
};

// How an operation ended: "ok", a link error's wire text, "cancelled", or another error's own text.
using ::outcomeOf;
using ::started;

} // namespace EnvironmentProviderTesting
