#pragma once

#include "Platform/Accessibility/Accessibility.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include <gtest/gtest.h>

namespace AccessibilityElementTesting {

// A Mac with one display and an editor showing two windows; each test gets its own. Named after the type its
// tests exercise: the platform type is `::AXUIElement` in here.
class AXUIElement : public ::testing::Test {
protected:
    AXUIElement() : machine((Concurrency::MainActor::shared().drain(), makeMachine())), installation(machine) {
        editor = *machine->processForBundleIdentifier("com.example.editor");
        app = AXUIElementCreateApplication(editor);
    }
    ~AXUIElement() override { Concurrency::MainActor::shared().drain(); }

    static std::shared_ptr<Simulator::Machine> makeMachine() {
        auto made = Simulator::Machine::make();
        Simulator::World::load(*made, nlohmann::json::parse(R"({
          "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24}],
          "applications": [
            {"bundleIdentifier": "com.example.editor", "name": "Editor",
             "windows": [{"title": "One", "frame": [[100, 100], [600, 400]]},
                         {"title": "Two", "frame": [[200, 200], [600, 400]]}]}
          ],
          "frontmost": "com.example.editor"
        })"));
        return made;
    }

    Simulator::WindowID window(const std::string& title) const {
        for (const auto& candidate : machine->windowsFrontToBack()) {
            if (candidate.title == title) {
                return candidate.id;
            }
        }
        throw std::runtime_error("no window " + title);
    }

    AXUIElementRef element(Simulator::ElementID id) const {
        return ::AXUIElement::make(::AXUIElement::Kind::element, editor, id);
    }
    AXUIElementRef windowElement(const std::string& title) const {
        return element(*machine->windowElement(window(title)));
    }

    // An element of the editor's own whose attributes the test sets.
    AXUIElementRef customElement(std::map<std::string, CFValue> attributes = {}) {
        return element(machine->addAccessibilityElement(editor, ::AXUIElement::applicationElementID, std::move(attributes)));
    }
    void answer(const AXUIElementRef& target, const std::string& name, CFValue value) {
        machine->setAccessibilityAttribute(editor, target->elementID(), name, std::move(value));
    }

    static CFValue container(CGPoint value) { return CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &value)); }
    static CFValue container(CGSize value) { return CFValueWithAXValue(AXValueCreate(kAXValueCGSizeType, &value)); }
    static CFValue container(CFRange value) { return CFValueWithAXValue(AXValueCreate(kAXValueCFRangeType, &value)); }

    std::shared_ptr<Simulator::Machine> machine;
    Simulator::Machine::Installation installation;
    Simulator::PID editor = 0;
    AXUIElementRef app;
};

} // namespace AccessibilityElementTesting
