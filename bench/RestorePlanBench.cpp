// The cost of building a restore's execution plan for a large profile, against one capture of the same world.
//
// A 300-window world: 20 applications, 15 windows each, spread over three displays with three desktops each. The
// profile is recorded from one capture of that world, so every saved window has its live window: half the
// applications have a template that opens windows, and their windows are found by the window number the registry
// remembers; the other half have none and are found by the nearest centre among their application's windows. A
// plan is the whole "buildExecutionPlan" stage on a session whose desktops are prepared: its own capture of the
// windows, both reservation passes with their claims, every desktop's actions and clean-up windows, and the freeze.
// Its lower bound is that capture alone, through the same runtime. Everything runs on the simulated Mac and the
// virtual clock, so the timings are the program's own work. The plan's `capture_ratio` counter is its time over
// the capture's, the two timed in turns on one Mac in the same iterations; `lower_bound_ms` is the capture's time
// there. `BM_RestoreCapture` times the capture alone.

#include "BenchmarkRun.hpp"
#include "LiveWindowsBenchMac.hpp"
#include "PrivateFolders.hpp"
#include "SpreadWindowsWorld.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Templates/AppAdapter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using namespace Workspace;

constexpr int applicationCount = 20;
constexpr int windowsPerApplication = 15;
constexpr int displayCount = 3;
constexpr int desktopsPerDisplay = 3;
constexpr std::size_t windowCount = applicationCount * windowsPerApplication;

using BenchmarkRun::fail;

const BenchmarkRun::SpreadWindowsWorld spreadWorld{"PLAN", "com.example.plan", "Plan ", applicationCount,
                                                   windowsPerApplication, displayCount, desktopsPerDisplay};

// The bench world with the standalone provider; the even applications have a template that opens windows.
class BenchMac : public BenchmarkRun::LiveWindowsBenchMac {
public:
    BenchMac() : LiveWindowsBenchMac(spreadWorld.json()) {
        WorkspaceEnvironment::setProvider(nullptr);
        AppAdapter::TemplateCollections templates;
        for (int application = 0; application < applicationCount; application += 2) {
            AppTemplate appTemplate;
            appTemplate.templateName = "Plan " + std::to_string(application);
            appTemplate.bundleIds = {spreadWorld.bundleIdentifier(application)};
            appTemplate.openNewWindowOperation = AppTemplateOperation::commandN();
            templates.official.push_back(appTemplate);
        }
        AppAdapter::shared().setTemplateCollections(templates);
    }
    ~BenchMac() { AppAdapter::shared().setTemplateCollections({}); }

    std::vector<AXLiveWindowSnapshot> capture() {
        return TestRuntime::run([this]() -> Task<std::vector<AXLiveWindowSnapshot>> {
            auto capturing = runtime->prepareRestore();
            co_return co_await std::move(capturing);
        });
    }

    std::shared_ptr<WorkspaceRuntime> runtime = WorkspaceSystemRuntime::makeShared();
};

// A profile of every desktop of every display, recorded from one capture; the registry's window numbers of its
// windows come with it.
struct RecordedProfile {
    WorkspaceProfile profile;
    std::map<Foundation::UUID, CGWindowID> windowIDs;
};

RecordedProfile recordedProfile(const std::vector<AXLiveWindowSnapshot>& captured) {
    RecordedProfile recorded;
    auto& profile = recorded.profile;
    profile.name = "Plan";
    auto connected = WorkspaceDisplaySnapshot::currentDisplays();
    for (int displayNumber = 1; displayNumber <= displayCount; ++displayNumber) {
        const auto& display = *std::find_if(connected.begin(), connected.end(), [&](const auto& snapshot) {
            return snapshot.displayIdentifier == spreadWorld.displayUUID(displayNumber);
        });
        TargetDisplay target;
        target.display = display;
        for (int desktop = 1; desktop <= desktopsPerDisplay; ++desktop) {
            TargetDesktop targetDesktop;
            targetDesktop.display = display;
            target.desktops.push_back(targetDesktop);
            auto space = spreadWorld.desktopUUID(displayNumber, desktop);
            std::vector<AXWindowSnapshot> windows;
            for (const auto& live : captured) {
                if (live.spaceUUID == space && live.snapshot.bundleIdentifier().rfind(spreadWorld.bundlePrefix, 0) == 0) {
                    auto saved = live.snapshot;
                    saved.uuid = Foundation::UUID();
                    recorded.windowIDs[saved.uuid] = live.windowID;
                    windows.push_back(saved);
                }
            }
            WorkspaceBinding binding(Foundation::UUID(), display, windows, std::nullopt);
            profile.bindings.push_back(binding);
            profile.bindingRelationships.push_back(BindingRelationship{binding.id, targetDesktop.id});
        }
        profile.displays.push_back(target);
    }
    return recorded;
}

std::shared_ptr<WorkspaceRestoreSession> sessionFor(const WorkspaceProfile& profile) {
    return std::make_shared<WorkspaceRestoreSession>(nullptr, profile, std::make_shared<WorkspaceRestoreProgress>(),
                                                     WorkspaceRestorer::makeRestoreDisplayTasks(profile),
                                                     std::map<std::string, std::string>{}, std::vector<CGWindowID>{});
}

// The lower bound: one restore capture of the world, timed.
std::optional<double> timedCapture(benchmark::State& state, BenchMac& mac) {
    return BenchmarkRun::secondsOrFail(
        state, [&] { return mac.capture().size() >= windowCount; }, "a capture missed windows");
}

void BM_RestoreCapture(benchmark::State& state) {
    BenchMac mac;
    if (mac.capture().size() < windowCount) {
        fail(state, "the bench world does not have its 300 windows");
        return;
    }
    for (auto _ : state) {
        auto seconds = timedCapture(state, mac);
        if (!seconds) {
            return;
        }
        state.SetIterationTime(*seconds);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windowCount));
}

// The execution plan of the recorded profile, on a session whose desktops were prepared beforehand (untimed), in
// turns with the lower bound's capture on the same Mac.
void BM_BuildExecutionPlan(benchmark::State& state) {
    BenchMac mac;
    auto recorded = recordedProfile(mac.capture());
    BenchmarkRun::timeAgainstLowerBound(
        state, "capture_ratio",
        [&]() -> std::optional<double> {
            auto registry = std::make_shared<WorkspaceWindowIDRegistry>();
            registry->replaceWindowIDs(recorded.profile.id, recorded.windowIDs);
            auto restorer = WorkspaceRestorer::make(nullptr, mac.runtime, registry, Concurrency::seconds(0.3), nullptr);
            auto session = sessionFor(recorded.profile);
            TestRuntime::run([&]() -> Task<void> {
                auto preparing = restorer->prepareRestoreDesktops(session);
                co_await std::move(preparing);
            });
            return BenchmarkRun::secondsOrFail(
                state,
                [&] {
                    TestRuntime::run([&]() -> Task<void> {
                        auto building = restorer->buildRestoreExecutionPlan(session);
                        co_await std::move(building);
                    });
                    return session->planFrozen && session->windowClaims.size() == windowCount;
                },
                "the plan did not claim every saved window");
        },
        [&] { return timedCapture(state, mac); });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windowCount));
}

// Work hops to other executors and threads, so wall time is the measure, taken around the timed part only.
BENCHMARK(BM_RestoreCapture)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildExecutionPlan)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The template catalog and logs live under Application Support.
    BenchmarkRun::PrivateFolders folders;
    return BenchmarkRun::main(argc, argv);
}
