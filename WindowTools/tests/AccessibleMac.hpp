/*
 * Lets a test address the windows of a simulated machine by title and its processes by bundle
 * identifier. A title leads to a window id, and the id to the owner and element from which an
 * accessibility reference is built. These lookups read the machine's present state, so the window
 * or process has to exist before it is asked for.
 */
#pragma once

#include "SimulatedMac.hpp"

#include "CoreSupport/WorkerThread.hpp"
#include "Platform/Accessibility/Accessibility.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Monitoring/SharedMonitorsForTesting.hpp"


namespace WindowToolsTesting {

using WindowTools::threadsEnded;

// A simulated Mac for the Accessibility tools: helpers to find windows and their elements, and the shared worker
// manager emptied (its threads ended) after each test.
class AccessibleMac : public SimulatedMac {
protected:
    explicit AccessibleMac(std::shared_ptr<Simulator::Machine> mac = Simulator::Machine::make())
        : SimulatedMac(std::move(mac)) {}
    ~AccessibleMac() override {
        // This runs before the base destructor, so the worker threads end while the base's
        // `machine` member still exists.
        EXPECT_TRUE(threadsEnded(WindowTools::WorkerThreadManager::shared()->resetForTesting()));
    }

    Simulator::WindowID window(const std::string& title) const {
        // With equal titles the frontmost window wins, because the search follows the stacking
        // order.
        for (const auto& candidate : machine->windowsFrontToBack()) {
            if (candidate.title == title) {
                return candidate.id;
            }
        }
        throw std::runtime_error("no window " + title);
    }
    Simulator::PID pidOf(const std::string& bundleIdentifier) const {
        // Precondition: the identifier belongs to a process on the machine, as the result is
        // dereferenced directly.
        return *machine->processForBundleIdentifier(bundleIdentifier);
    }
    AXUIElementRef windowElement(const std::string& title) const {
        auto id = window(title);
        return ::AXUIElement::make(::AXUIElement::Kind::element, machine->window(id)->owner,
                                   *machine->windowElement(id));
    }
    Simulator::PID startApplication(const std::string& name, Simulator::PID parent = 1) {
        Simulator::ProcessSpec spec;
        spec.name = name;
        spec.executablePath = "/Applications/" + name + ".app/Contents/MacOS/" + name;
        spec.localizedName = name;
        spec.parent = parent;
        spec.isApplication = true;
        spec.connectToWindowServer = true;
        return machine->startProcess(spec);
    }
    void setBehaviour(Simulator::PID pid, const std::function<void(Simulator::AccessibilityBehaviour&)>& change) {
        // The whole record is read and written back, so what `change` leaves alone keeps its
        // value.
        auto behaviour = machine->accessibilityBehaviour(pid);
        change(behaviour);
        machine->setAccessibilityBehaviour(pid, behaviour);
    }
};

} // namespace WindowToolsTesting
