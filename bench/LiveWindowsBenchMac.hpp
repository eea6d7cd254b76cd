#pragma once

#include "BenchmarkRun.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Capture/CaptureSupport.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "WindowTools/Monitoring/SharedMonitorsForTesting.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BenchmarkRun {

// A simulated Mac loaded from a world and installed for one benchmark that reads live windows, with the
// process-wide state as a fresh process finds it.
class LiveWindowsBenchMac {
public:
    explicit LiveWindowsBenchMac(const nlohmann::json& world)
        : machine_((Concurrency::MainActor::shared().drain(), loaded(world))), installation_(machine_) {
        reset();
    }
    ~LiveWindowsBenchMac() {
        Workspace::WorkspaceWindowServer::queue().sync([] {});
        Concurrency::MainActor::shared().drain();
        reset();
    }
    LiveWindowsBenchMac(const LiveWindowsBenchMac&) = delete;
    LiveWindowsBenchMac& operator=(const LiveWindowsBenchMac&) = delete;

    Simulator::Machine& machine() const { return *machine_; }

    // The Accessibility element of each window whose title starts with `titlePrefix`, front to back, with the
    // messaging time-out the capture gives its elements: what direct reads of the windows go through.
    std::vector<std::pair<CGWindowID, AXUIElementRef>> windowElements(std::string_view titlePrefix) const {
        std::vector<std::pair<CGWindowID, AXUIElementRef>> elements;
        for (const auto& window : machine_->windowsFrontToBack()) {
            auto element = machine_->windowElement(window.id);
            if (element && window.title.rfind(titlePrefix, 0) == 0) {
                auto made = ::AXUIElement::make(::AXUIElement::Kind::element, window.owner, *element);
                AXUIElementSetMessagingTimeout(made, Workspace::captureMessagingTimeout);
                elements.emplace_back(window.id, made);
            }
        }
        return elements;
    }

private:
    static std::shared_ptr<Simulator::Machine> loaded(const nlohmann::json& world) {
        auto machine = Simulator::Machine::make();
        Simulator::World::load(*machine, world);
        return machine;
    }
    static void reset() {
        WindowTools::SkyLightUtils::resetForTesting();
        Workspace::AXWindowElementLookup::resetSharedForTesting();
        // Monitors made for an earlier run's machine would report that machine's displays and desktops. Their
        // workers end with them: one still running would reach for a Mac that is gone (or, at exit, freed globals).
        if (!WindowTools::resetSharedMonitorsForTesting()) {
            std::fputs("a worker thread did not end\n", stderr);
            std::abort();
        }
    }

    std::shared_ptr<Simulator::Machine> machine_;
    Simulator::Machine::Installation installation_;
};

// A lower bound's direct reads of the windows titled "Window …": `Reads::pass()` makes one pass of them and answers
// whether every read was answered; a call of the object runs one pass on the main actor.
template <class Reads> class DirectWindowReads {
public:
    DirectWindowReads(const LiveWindowsBenchMac& mac, std::size_t windowCount)
        : elements_(mac.windowElements("Window ")), windowCount_(windowCount) {}

    bool complete() const { return elements_.size() == windowCount_; }

    bool operator()() const {
        return Concurrency::TestRuntime::run(
            [this]() -> Concurrency::Task<bool> { co_return static_cast<const Reads&>(*this).pass(); });
    }

    // The lower bound timed alone, a pass an iteration, counted in windows.
    void timeAlone(benchmark::State& state) const {
        if (!complete()) {
            fail(state, "the bench world does not have its " + std::to_string(windowCount_) + " windows");
            return;
        }
        timePasses(state, *this, "a direct read went unanswered");
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windowCount_));
    }

protected:
    std::vector<std::pair<CGWindowID, AXUIElementRef>> elements_;
    std::size_t windowCount_;
    const std::vector<std::string> names_{"AXMinimized", "AXFullScreen", "AXRole", "AXSubrole", "AXModal"};
};

} // namespace BenchmarkRun
