// The cost of a whole restore against the waits nothing can avoid.
//
// The end-to-end world (three displays, eleven desktops and a full-screen Space, sixty windows of fifteen
// applications, five of them with a New Window template) is recorded into a profile, then disturbed: two windows of
// templated applications closed, two windows moved, one minimised, and the last desktop of the second display
// removed. Each iteration restores it through the restorer's entry over the system's runtime on a Mac of its own,
// set up and disturbed outside the timed part.
//
// `virtual_s` is the restore's time on the virtual clock, the time a user would wait. Its lower bound,
// `lower_bound_s`, comes from the machine's record of the timed effects the run carried out: desktop switches and
// created desktops (one at a time, so their spans add up; where spans meet they count once), plus, along the
// longest display (the displays run side by side), that display's minimise and full-screen transitions, its
// reopened windows' launch or New Window time, the 0.3 s pause before the layout of each desktop that opened a
// window, and the 200 ms the frames must hold still on each desktop where a window was opened or changed (a desktop
// whose windows all stood in place needs no wait). `ratio` is the first over the second (the goal is at most 1.15).
// `cpu_ms` is the process's CPU time per restore: the program's own work, as the virtual waits cost none. The
// program exits with 1 when a restore does not complete. Nothing checks the timings.
//
// `BM_RestoreWithOverlay` runs the same restore twice in one run, on two fresh Macs: plainly, and with the restore
// overlay attached offscreen (its controller on the restorer, a panel with card, grid, icons, glow and beam on each
// display the profile covers, all their timers running on the virtual clock). `overlay_cpu_ratio` is the CPU time
// of the second over the first; `panels_frame_ms` is the CPU time to draw every panel once at the restore's end, kept
// out of the ratio (how often panels are drawn is the window server's business), and `panels_next_frame_ms` the
// time to draw them all once more right after: what a frame costs when little has changed (the backdrop, symbols
// and icon pictures are drawn once and then only copied; the beam, the glow and the texts are drawn every frame).
// `panel_2x_frame_ms` and `panel_2x_next_frame_ms` then draw the built-in display's panel alone, laid out at
// 1440 x 900 points and drawn at 2 pixels per point, twice: the goal's setting for a first and a later frame.

#include "BenchmarkRun.hpp"
#include "LiveWindowsBenchMac.hpp"
#include "PrivateFolders.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestorePanel.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreWindowController.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Templates/AppAdapter.hpp"

#include <benchmark/benchmark.h>

#include <QFontDatabase>
#include <QImage>

#include <sys/mman.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <utility>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using namespace Workspace;

using BenchmarkRun::fail;

const std::vector<std::string> templatedApplications{"editor", "browser", "terminal", "notes", "mail"};

nlohmann::json endToEndWorld() {
    std::ifstream stream(RESTORE_BENCH_WORLD);
    std::stringstream text;
    text << stream.rdbuf();
    return nlohmann::json::parse(text.str());
}

double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double seconds(Concurrency::Duration duration) { return std::chrono::duration<double>(duration).count(); }

// The world on a Mac of its own, recorded and disturbed, with a store, a recorder and a restorer over the system's
// runtime and the standalone provider.
class BenchMac : public BenchmarkRun::LiveWindowsBenchMac {
public:
    BenchMac() : LiveWindowsBenchMac(endToEndWorld()) {
        machine().automation().setPermission("com.apple.systemevents", Simulator::AutomationPermission::granted);
        WorkspaceEnvironment::setProvider(nullptr);
        AppAdapter::TemplateCollections templates;
        for (const auto& name : templatedApplications) {
            AppTemplate appTemplate;
            appTemplate.templateName = name;
            appTemplate.bundleIds = {"com.example.e2e." + name};
            appTemplate.openNewWindowOperation = AppTemplateOperation::commandN();
            templates.official.push_back(appTemplate);
        }
        AppAdapter::shared().setTemplateCollections(templates);
        // Desktops switch by their hot keys, as on a system without swipe gestures; desktop 11 gets one too.
        auto& info = Foundation::ProcessInfo::processInfo();
        savedVersion = info.operatingSystemVersion();
        savedBuild = info.operatingSystemBuild();
        info.setOperatingSystemVersion({27, 0, 0}, "24A335");
        machine().setSymbolicHotKey(128, Simulator::SymbolicHotKey{18, 0x40000 | 0x80000, true});
        WorkspaceRecorder::registerWithStore();
        store = WorkspaceStore::make("RestoreBench-" + Foundation::UUID().uuidString(), runtime, registry);
        restorer = WorkspaceRestorer::make(store, runtime, registry, Concurrency::seconds(0.3), nullptr);
    }
    ~BenchMac() {
        AppAdapter::shared().setTemplateCollections({});
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(savedVersion, savedBuild);
    }

    Simulator::WindowID window(const std::string& title) const {
        for (const auto& window : machine().windowsFrontToBack()) {
            if (window.title == title) {
                return window.id;
            }
        }
        return 0;
    }
    std::optional<Simulator::SpaceID> space(const std::string& uuid) const {
        for (const auto& display : machine().displays()) {
            for (const auto& space : machine().spaces(display.id)) {
                if (space.uuid == uuid) {
                    return space.id;
                }
            }
        }
        return std::nullopt;
    }

    // "Photos 1" in full screen, every Space recorded, then the disturbances; false when a step did not happen.
    bool prepare() {
        return TestRuntime::run([this]() -> Task<bool> {
            auto capturing = runtime->prepareRestore();
            auto captured = co_await std::move(capturing);
            for (const auto& live : captured) {
                if (live.windowID == window("Photos 1")) {
                    auto entering = runtime->setFullScreen(true, live);
                    co_await std::move(entering);
                }
            }
            co_await Concurrency::sleep(Concurrency::seconds(2));
            std::vector<std::string> spaces;
            for (const auto& display : machine().displays()) {
                for (const auto& space : machine().spaces(display.id)) {
                    spaces.push_back(space.uuid);
                }
            }
            auto recording = store->recorder()->recordProfile(spaces, "Bench", std::nullopt, std::nullopt,
                                                              WorkspaceRestoreMode::full);
            auto recorded = co_await std::move(recording);
            if (!recorded) {
                co_return false;
            }
            profileID = recorded->id;
            machine().closeWindow(window("Editor 2"));
            machine().closeWindow(window("Browser 3"));
            machine().setWindowBounds(window("Terminal 2"), CGRectMake(300, 300, 500, 300));
            machine().setWindowBounds(window("Slides 1"), CGRectMake(500, 200, 600, 420));
            machine().setWindowMinimized(window("Sheets 1"), true);
            if (auto removed = space("E2E-D2-4")) {
                machine().removeSpace(*removed);
            }
            co_await Concurrency::sleep(Concurrency::seconds(1));
            machine().clearTimedEffects();
            co_return true;
        });
    }

    Foundation::OperatingSystemVersion savedVersion;
    std::string savedBuild;
    std::shared_ptr<WorkspaceSystemRuntime> runtime = WorkspaceSystemRuntime::makeShared();
    std::shared_ptr<WorkspaceWindowIDRegistry> registry = std::make_shared<WorkspaceWindowIDRegistry>();
    std::shared_ptr<WorkspaceStore> store;
    std::shared_ptr<WorkspaceRestorer> restorer;
    Foundation::UUID profileID;
};

// The run's unavoidable waits, from the machine's record and the restore's result (see the top of the file).
double lowerBoundSeconds(const Simulator::Machine& machine, const WorkspaceRestoreResult& result) {
    // Switches and created desktops as one timeline: where two spans meet (a switch of several steps), the time
    // counts once.
    std::vector<std::pair<Concurrency::Instant, Concurrency::Instant>> serialSpans;
    std::map<std::string, double> chains;
    std::map<std::string, std::set<std::string>> reopenedBundlesByDisplay;
    std::map<CGWindowID, std::string> displayOfWindow;
    // Per display, the desktops that opened a window (one materialisation pause each) and those whose frames had
    // to hold still (a window opened, moved, resized, minimised or brought back: one settle minimum each).
    std::map<std::string, std::set<std::string>> materializingDesktops;
    std::map<std::string, std::set<std::string>> stabilizingDesktops;
    for (const auto& plan : result.plans) {
        displayOfWindow[plan.liveWindowID] = plan.targetDisplayIdentifier;
        auto live = machine.window(plan.liveWindowID);
        std::string desktop;
        if (live && !live->spaces.empty()) {
            if (auto space = machine.space(*live->spaces.begin())) {
                desktop = space->uuid;
            }
        }
        if (plan.requiresWindowMove) {
            stabilizingDesktops[plan.targetDisplayIdentifier].insert(desktop);
        }
        if (plan.action == "materializeMissingWindow") {
            materializingDesktops[plan.targetDisplayIdentifier].insert(desktop);
            if (live) {
                if (auto process = machine.process(live->owner); process && process->bundleIdentifier) {
                    reopenedBundlesByDisplay[plan.targetDisplayIdentifier].insert(*process->bundleIdentifier);
                }
            }
        }
    }
    for (const auto& [display, desktops] : materializingDesktops) {
        chains[display] += 0.3 * static_cast<double>(desktops.size());
    }
    for (const auto& [display, desktops] : stabilizingDesktops) {
        chains[display] += 0.2 * static_cast<double>(desktops.size());
    }
    for (const auto& effect : machine.timedEffects()) {
        double duration = seconds(effect.duration());
        switch (effect.kind) {
        case Simulator::TimedEffect::Kind::desktopSwitch:
        case Simulator::TimedEffect::Kind::desktopAdded:
            serialSpans.emplace_back(effect.start, effect.end);
            break;
        case Simulator::TimedEffect::Kind::launch:
        case Simulator::TimedEffect::Kind::newWindow:
            for (auto& [display, bundles] : reopenedBundlesByDisplay) {
                if (bundles.contains(effect.target)) {
                    chains[display] += duration;
                    break;
                }
            }
            break;
        default:
            if (auto found = displayOfWindow.find(static_cast<CGWindowID>(std::stoul(effect.target)));
                found != displayOfWindow.end()) {
                chains[found->second] += duration;
            }
            break;
        }
    }
    std::sort(serialSpans.begin(), serialSpans.end());
    double serial = 0;
    std::optional<std::pair<Concurrency::Instant, Concurrency::Instant>> open;
    for (const auto& span : serialSpans) {
        if (open && span.first <= open->second) {
            open->second = std::max(open->second, span.second);
            continue;
        }
        if (open) {
            serial += seconds(open->second - open->first);
        }
        open = span;
    }
    if (open) {
        serial += seconds(open->second - open->first);
    }
    double longest = 0;
    for (const auto& [display, chain] : chains) {
        longest = std::max(longest, chain);
    }
    return serial + longest;
}

void BM_Restore(benchmark::State& state) {
    double virtualTotal = 0;
    double lowerTotal = 0;
    double cpuTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto mac = std::make_unique<BenchMac>();
        if (!mac->prepare()) {
            fail(state, "the world was not recorded");
            return;
        }
        state.ResumeTiming();
        double cpuStart = processCPUSeconds();
        Concurrency::Duration elapsed{0};
        std::optional<WorkspaceRestoreResult> result;
        TestRuntime::run([&]() -> Task<void> {
            auto start = Concurrency::ContinuousClock::now();
            try {
                auto restoring = mac->restorer->restore(mac->profileID, WorkspaceRestorePolicy::completeWorkspace);
                result = co_await std::move(restoring);
            } catch (...) {
            }
            elapsed = Concurrency::ContinuousClock::now() - start;
        });
        cpuTotal += processCPUSeconds() - cpuStart;
        state.PauseTiming();
        if (!result || result->status != WorkspaceRestoreResultStatus::completed) {
            fail(state, "the restore did not complete");
            return;
        }
        virtualTotal += seconds(elapsed);
        lowerTotal += lowerBoundSeconds(mac->machine(), *result);
        mac.reset();
        state.ResumeTiming();
    }
    auto iterations = static_cast<double>(state.iterations());
    if (iterations > 0) {
        state.counters["virtual_s"] = virtualTotal / iterations;
        state.counters["lower_bound_s"] = lowerTotal / iterations;
        state.counters["cpu_ms"] = cpuTotal * 1000 / iterations;
        if (lowerTotal > 0) {
            state.counters["ratio"] = virtualTotal / lowerTotal;
        }
    }
}

// The restore hops to other executors and threads; wall time is measured around the restore alone.
BENCHMARK(BM_Restore)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The world's built-in display (1512 x 982 points at 2x).
constexpr std::uint32_t builtInDisplay = 1;

// A picture of the bench's own, mapped for itself in small pages as the allocator maps a large block, so that its
// memory goes back to the system when it is let go. From the allocator's heap (where large blocks go once one has
// been freed) it would go back at some later free, inside the restore timed next.
QImage benchPicture(QSize size) {
    const auto bytesPerLine = static_cast<std::size_t>(size.width()) * 4;
    const auto bytes = bytesPerLine * static_cast<std::size_t>(size.height());
    void* mapped = size.isEmpty() ? MAP_FAILED
                                  : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    auto* block = new std::pair<void*, std::size_t>(mapped, bytes);
    return QImage(
        static_cast<uchar*>(mapped), size.width(), size.height(), static_cast<qsizetype>(bytesPerLine),
        QImage::Format_ARGB32_Premultiplied,
        [](void* info) {
            auto* block = static_cast<std::pair<void*, std::size_t>*>(info);
            munmap(block->first, block->second);
            delete block;
        },
        block);
}

// One restore of the prepared world; its CPU time, or nothing when it did not complete. With `overlay`, the
// overlay's controller watches the restorer for the run, `panelsFrame` gets the CPU time to draw its panels once at
// the end and `panelsNextFrame` the time to draw them once more right after.
std::optional<double> restoreCPUSeconds(BenchMac& mac, bool overlay, double& panelsFrame, double& panelsNextFrame,
                                        std::pair<double, double>* retinaFrames = nullptr) {
    std::shared_ptr<WorkspaceRestoreWindowController> controller;
    std::optional<WorkspaceRestoreResult> result;
    const auto framesDrawn = [&] {
        return panelsFrame + panelsNextFrame + (retinaFrames ? retinaFrames->first + retinaFrames->second : 0);
    };
    const double framesBefore = framesDrawn();
    // The CPU time of the bench's own pictures (made, first touched and let go), no part of the restore.
    double picturesCPU = 0;
    const auto ownPictures = [&](const auto& work) {
        const double start = processCPUSeconds();
        work();
        picturesCPU += processCPUSeconds() - start;
    };
    const double cpuStart = processCPUSeconds();
    TestRuntime::run([&]() -> Task<void> {
        if (overlay) {
            controller = WorkspaceRestoreWindowController::make(mac.restorer);
        }
        try {
            auto restoring = mac.restorer->restore(mac.profileID, WorkspaceRestorePolicy::completeWorkspace);
            result = co_await std::move(restoring);
        } catch (...) {
        }
        if (controller) {
            // Each panel is drawn into a picture of its own that lasts from frame to frame, as a window's backing
            // store does: making and first touching the picture's memory is no part of drawing a frame.
            std::map<std::uint32_t, QImage> pictures;
            const auto drawPanels = [&] {
                ownPictures([&] {
                    for (const auto& [display, panel] : controller->panels()) {
                        if (auto* content = NSWindowContentView(*panel)) {
                            auto& picture = pictures[display];
                            if (picture.size() != content->size()) {
                                picture = benchPicture(content->size());
                                picture.fill(Qt::black);
                            }
                        }
                    }
                });
                const double drawStart = processCPUSeconds();
                for (const auto& [display, panel] : controller->panels()) {
                    if (auto* content = NSWindowContentView(*panel)) {
                        auto& picture = pictures[display];
                        picture.fill(Qt::black);
                        content->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
                    }
                }
                return processCPUSeconds() - drawStart;
            };
            panelsFrame += drawPanels();
            panelsNextFrame += drawPanels();
            if (retinaFrames) {
                // The built-in display's panel laid out on a 1440 x 900 point display at 2 pixels per point.
                const auto& panels = controller->panels();
                const auto builtIn = panels.find(builtInDisplay);
                auto* content = builtIn == panels.end() ? nullptr : NSWindowContentView(*builtIn->second);
                if (content) {
                    content->resize(1440, 900);
                    QImage picture;
                    ownPictures([&] {
                        picture = benchPicture(content->size() * 2);
                        picture.setDevicePixelRatio(2);
                        picture.fill(Qt::black);
                    });
                    const auto drawRetina = [&] {
                        const double drawStart = processCPUSeconds();
                        picture.fill(Qt::black);
                        content->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
                        return processCPUSeconds() - drawStart;
                    };
                    retinaFrames->first += drawRetina();
                    retinaFrames->second += drawRetina();
                    ownPictures([&] { picture = QImage(); });
                }
            }
            ownPictures([&] { pictures.clear(); });
            // The iris runs out and the panels go.
            co_await Concurrency::sleep(Concurrency::seconds(1));
        }
    });
    const double cpu = processCPUSeconds() - cpuStart - (framesDrawn() - framesBefore) - picturesCPU;
    controller.reset();
    if (!result || result->status != WorkspaceRestoreResultStatus::completed) {
        return std::nullopt;
    }
    return cpu;
}

void BM_RestoreWithOverlay(benchmark::State& state) {
    TestSupport::qtApplication();
    // The app reads the system's fonts once, when it first draws text at launch (the displays' menu bars), long
    // before any restore: read here before timing, so the overlay's run does not pay for the process's first
    // look at them. Each size and weight the overlay draws in is still loaded within its run.
    QFontDatabase::families();
    double plainTotal = 0;
    double overlayTotal = 0;
    double framesTotal = 0;
    double nextFramesTotal = 0;
    std::pair<double, double> retinaTotal;
    for (auto _ : state) {
        std::optional<double> cpu[2];
        for (bool overlay : {false, true}) {
            state.PauseTiming();
            auto mac = std::make_unique<BenchMac>();
            if (!mac->prepare()) {
                fail(state, "the world was not recorded");
                return;
            }
            state.ResumeTiming();
            cpu[overlay ? 1 : 0] = restoreCPUSeconds(*mac, overlay, framesTotal, nextFramesTotal, &retinaTotal);
            state.PauseTiming();
            mac.reset();
            state.ResumeTiming();
        }
        if (!cpu[0] || !cpu[1]) {
            fail(state, "the restore did not complete");
            return;
        }
        plainTotal += *cpu[0];
        overlayTotal += *cpu[1];
    }
    auto iterations = static_cast<double>(state.iterations());
    if (iterations > 0) {
        state.counters["cpu_plain_ms"] = plainTotal * 1000 / iterations;
        state.counters["cpu_overlay_ms"] = overlayTotal * 1000 / iterations;
        state.counters["panels_frame_ms"] = framesTotal * 1000 / iterations;
        state.counters["panels_next_frame_ms"] = nextFramesTotal * 1000 / iterations;
        state.counters["panel_2x_frame_ms"] = retinaTotal.first * 1000 / iterations;
        state.counters["panel_2x_next_frame_ms"] = retinaTotal.second * 1000 / iterations;
        if (plainTotal > 0) {
            state.counters["overlay_cpu_ratio"] = overlayTotal / plainTotal;
        }
    }
}

BENCHMARK(BM_RestoreWithOverlay)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// The font configuration library that Qt draws the panels' texts with keeps its caches for the life of the
// process: the leak checker is told they are not leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    // The store lives in the user defaults, the template catalog and logs under Application Support.
    BenchmarkRun::PrivateFolders folders;
    return BenchmarkRun::main(argc, argv);
}
