// The cost of the companion's layout session in a restore: the same restore with the host's provider talking to a
// companion against the standalone provider.
//
// A 24-window world: 4 applications without templates, 6 windows each, spread over two displays with two desktops
// each, recorded into one profile. Each iteration moves every window off its recorded frame and restores the
// profile through the restorer's entry over the system's runtime. With the companion, the host's provider opens the
// layout session, hands every desktop's windows and layout to a scripted companion on a private socket (served in
// this process), and syncs the completed restore in a session of its own. Everything runs on the simulated Mac and
// the virtual clock, so the timings are the program's own work; CPU time is the measure, and the companion run's
// `standalone_ratio` counter is its CPU time over the standalone run's, measured in the same run.

#include "BenchmarkRun.hpp"
#include "LiveWindowsBenchMac.hpp"
#include "PrivateFolders.hpp"
#include "SpreadWindowsWorld.hpp"
#include "Deskloom/DeskloomWorkspaceEnvironmentProvider.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "VantrelIPC/Server/VantrelServer.hpp"
#include "VantrelIPC/tests/ScriptedService.hpp"
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/tests/EntryRestoreTesting.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using BenchmarkRun::fail;

constexpr int applicationCount = 4;
constexpr int windowsPerApplication = 6;
constexpr int displayCount = 2;
constexpr int desktopsPerDisplay = 2;

std::atomic<double> standaloneCPUSeconds{0};

const BenchmarkRun::SpreadWindowsWorld spreadWorld{"HOST", "com.example.host", "Host ", applicationCount,
                                                   windowsPerApplication, displayCount, desktopsPerDisplay};

double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The bench world, its store and the profile once recorded.
class RestoreBenchMac : public BenchmarkRun::LiveWindowsBenchMac {
public:
    explicit RestoreBenchMac(std::shared_ptr<Workspace::WorkspaceEnvironmentProvider> provider)
        : LiveWindowsBenchMac(spreadWorld.json()), settings_(machine()) {
        Workspace::WorkspaceEnvironment::setProvider(std::move(provider));
        Workspace::AppAdapter::shared().setTemplateCollections({});
        Workspace::WorkspaceRecorder::registerWithStore();
        Workspace::WorkspaceRestorer::registerFactory();
        store = Workspace::WorkspaceStore::make("HostProviderRestoreBench", Workspace::WorkspaceSystemRuntime::makeShared(),
                                                std::make_shared<Workspace::WorkspaceWindowIDRegistry>());
    }
    ~RestoreBenchMac() { Workspace::WorkspaceEnvironment::setProvider(nullptr); }

    Task<bool> record() {
        std::vector<std::string> desktops;
        for (int display = 1; display <= displayCount; ++display) {
            for (int desktop = 1; desktop <= desktopsPerDisplay; ++desktop) {
                desktops.push_back(spreadWorld.desktopUUID(display, desktop));
            }
        }
        auto recording = store->recorder()->recordProfile(std::move(desktops), "Bench", std::nullopt, std::nullopt,
                                                          Workspace::WorkspaceRestoreMode::full);
        auto profile = co_await std::move(recording);
        if (profile) {
            profileID = profile->id;
        }
        co_return profile.has_value();
    }
    // Every window a little off its recorded frame, then the profile restored; true when it completed.
    Task<bool> disturbAndRestore() {
        for (const auto& window : machine().windowsFrontToBack()) {
            if (window.title.rfind("Window ", 0) == 0) {
                auto bounds = window.bounds;
                bounds.origin.x += 40;
                machine().setWindowBounds(window.id, bounds);
            }
        }
        auto restoring = store->restorer()->restore(profileID, Workspace::WorkspaceRestorePolicy::completeWorkspace);
        auto result = co_await std::move(restoring);
        co_return result.status == Workspace::WorkspaceRestoreResultStatus::completed;
    }

    std::shared_ptr<Workspace::WorkspaceStore> store;
    Foundation::UUID profileID;

private:
    EntryRestoreTesting::EntryRestoreSettings settings_;
};

// Runs the restores of the benchmark's loop in one run of the virtual clock; the mean CPU seconds per restore, 0
// when one failed.
double meanCPUSecondsPerRestore(benchmark::State& state, RestoreBenchMac& mac, std::function<Task<void>()> before = {},
                                std::function<Task<void>()> after = {}) {
    return TestRuntime::run([&]() -> Task<double> {
        if (before) {
            auto starting = before();
            co_await std::move(starting);
        }
        auto recording = mac.record();
        bool recorded = co_await std::move(recording);
        bool warmed = false;
        if (recorded) {
            auto warming = mac.disturbAndRestore();
            warmed = co_await std::move(warming);
        }
        if (!warmed) {
            fail(state, "the warming restore did not complete");
            co_return 0.0;
        }
        double spent = 0;
        double mean = 0;
        bool completed = true;
        for (auto _ : state) {
            double start = processCPUSeconds();
            auto restoring = mac.disturbAndRestore();
            completed = co_await std::move(restoring);
            double used = processCPUSeconds() - start;
            spent += used;
            state.SetIterationTime(used);
            if (!completed) {
                fail(state, "a restore did not complete");
                break;
            }
        }
        if (completed && state.iterations() > 0) {
            mean = spent / static_cast<double>(state.iterations());
        }
        if (after) {
            auto ending = after();
            co_await std::move(ending);
        }
        co_return mean;
    });
}

void BM_RestoreStandalone(benchmark::State& state) {
    RestoreBenchMac mac(nullptr);
    standaloneCPUSeconds = meanCPUSecondsPerRestore(state, mac);
}

void BM_RestoreWithCompanion(benchmark::State& state) {
    auto folder = std::filesystem::temp_directory_path() /
                  ("host-restore-bench-" + Foundation::UUID().uuidString().substr(0, 8));
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const std::string path = (folder / "layout.sock").string();
    auto preferences = Deskloom::DeskloomPreferences::make(
        Foundation::UserDefaults::suite("HostProviderRestoreBench-" + Foundation::UUID().uuidString()));
    auto provider = Deskloom::DeskloomWorkspaceEnvironmentProvider::make(
        VantrelIPC::VantrelClient::make(path, Deskloom::DeskloomWorkspaceEnvironmentProvider::clientRequestTimeout),
        preferences, [] {}, nullptr, nullptr);
    auto service = std::make_shared<ScriptedService>();
    service->state = VantrelIPC::VantrelLayoutState::empty();
    std::shared_ptr<VantrelIPC::VantrelServer> server;
    {
        RestoreBenchMac mac(provider);
        double mean = meanCPUSecondsPerRestore(
            state, mac,
            [&]() -> Task<void> {
                server = VantrelIPC::VantrelServer::make(service, path, std::chrono::seconds(600));
                auto starting = server->start();
                co_await std::move(starting);
            },
            [&]() -> Task<void> {
                provider->resetLayoutSession();
                server->stop();
                co_await Concurrency::sleep(std::chrono::milliseconds(1));
            });
        if (service->count("commitLayout") == 0) {
            fail(state, "the companion laid out no desktop");
        }
        if (double standalone = standaloneCPUSeconds.load(); standalone > 0 && mean > 0) {
            state.counters["standalone_ratio"] = mean / standalone;
        }
    }
    std::filesystem::remove_all(folder);
}

// The standalone run goes first, so the companion run can report its ratio to it.
BENCHMARK(BM_RestoreStandalone)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreWithCompanion)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The store lives in the user defaults.
    BenchmarkRun::PrivateFolders folders;
    return BenchmarkRun::main(argc, argv);
}
