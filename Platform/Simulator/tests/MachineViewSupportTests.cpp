#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include <gtest/gtest.h>

namespace MachineViewSupportTests {

using namespace Simulator;

// An editor window in front of a viewer window, both on the one display.
const char* dropWorld = R"({
  "displays": [{"id": 1, "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24}],
  "applications": [
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Picture", "frame": [[0, 100], [1000, 700]]}]},
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Doc", "frame": [[100, 100], [600, 400]]}]}
  ],
  "frontmost": "com.example.editor"
})";

WindowID windowTitled(const Machine& machine, const std::string& title) {
    for (const auto& window : machine.windowsFrontToBack()) {
        if (window.title == title) {
            return window.id;
        }
    }
    return 0;
}

TEST(Machine, ADragIsDroppedOnTheFrontWindowUnderThePointerThatTakesTheMouse) {
    auto machine = Machine::make();
    World::load(*machine, nlohmann::json::parse(dropWorld));
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    auto viewer = *machine->processForBundleIdentifier("com.example.viewer");
    std::vector<Pasteboard::Item> items(1);

    // A window of the source itself under the pointer (in front of everything) is passed over.
    WindowSpec spec;
    spec.title = "Own";
    spec.bounds = CGRectMake(200, 200, 100, 100);
    auto own = machine->createWindow(viewer, spec);
    auto drop = machine->dropDraggedItems(viewer, CGPointMake(250, 250), items);
    EXPECT_EQ(drop.targetPID, editor);
    EXPECT_EQ(drop.targetWindow, windowTitled(*machine, "Doc"));

    // From elsewhere the front window takes it, unless it ignores the mouse: then the one behind it does.
    drop = machine->dropDraggedItems(machine->hostPID(), CGPointMake(250, 250), items);
    EXPECT_EQ(drop.targetWindow, own);
    machine->setWindowIgnoresMouseEvents(own, true);
    drop = machine->dropDraggedItems(machine->hostPID(), CGPointMake(250, 250), items);
    EXPECT_EQ(drop.targetWindow, windowTitled(*machine, "Doc"));

    // Over no application's window: the desktop (the system's) takes it, and it is recorded.
    drop = machine->dropDraggedItems(editor, CGPointMake(1300, 50), items);
    EXPECT_NE(drop.targetPID, editor);
    EXPECT_NE(drop.targetPID, viewer);
    auto drops = machine->drops();
    ASSERT_EQ(drops.size(), 4u);
    EXPECT_EQ(drops.back().location, CGPointMake(1300, 50));
    EXPECT_EQ(drops.front().source, viewer);
}

namespace {
// The host's elements published under a window of its own.
struct PublishedPanel {
    std::shared_ptr<Machine> machine = Machine::make();
    PID host = 0;
    WindowID window = 0;
    ElementID root = 0;

    PublishedPanel() {
        World::load(*machine, nlohmann::json::parse(dropWorld));
        host = machine->hostPID();
        WindowSpec spec;
        spec.title = "Panel";
        spec.bounds = CGRectMake(50, 60, 300, 200);
        window = machine->createWindow(host, spec);
        root = machine->windowElement(window).value();
    }
    ElementID add(ElementID parent) const {
        return machine->addAccessibilityElement(host, parent, {{"AXRole", CFValue("AXGroup")}}, std::nullopt);
    }
    bool published(ElementID element) const {
        try {
            machine->setAccessibilityElementActions(host, element, {}, {});
            return true;
        } catch (const MachineError&) {
            return false;
        }
    }
};
} // namespace

// Published elements removed together take every element under them, however deep and in whatever order they are
// named, and leave the rest of the tree as it is.
TEST(Machine, RemovingPublishedElementsTogetherTakesThoseUnderThemAndNoOthers) {
    PublishedPanel panel;
    auto& machine = panel.machine;
    auto host = panel.host;
    std::optional<ElementID> root = panel.root;
    const auto add = [&](ElementID parent) { return panel.add(parent); };
    const auto published = [&](ElementID element) { return panel.published(element); };
    auto group = add(*root);
    auto inner = add(group);
    auto deepest = add(inner);
    auto sibling = add(group);
    auto button = add(*root);
    auto kept = add(*root);
    auto keptChild = add(kept);

    // The deepest first, then the group above it, and the button: all of the group goes.
    machine->removeAccessibilityElements(host, {deepest, group, button});
    for (auto element : {group, inner, deepest, sibling, button}) {
        EXPECT_FALSE(published(element)) << element;
    }
    EXPECT_TRUE(published(kept));
    EXPECT_TRUE(published(keptChild));
    // A number that is gone can be published again.
    EXPECT_EQ(machine->addAccessibilityElement(host, *root, {}, group), group);

    // Published again under another parent, an element goes with that parent, and no longer with its old one.
    const std::map<std::string, CFValue> attributes{{"AXRole", CFValue("AXGroup")}};
    const auto element = [&](std::optional<ElementID> number, std::optional<std::size_t> parent) {
        Machine::PublishedElement published;
        published.element = number;
        published.parent = parent;
        published.attributes = &attributes;
        return published;
    };
    std::vector<Machine::PublishedElement> nested;
    nested.push_back(element(std::nullopt, std::nullopt));
    nested.push_back(element(std::nullopt, 0));
    auto ids = machine->republishAccessibilityElements(host, *root, {}, std::move(nested));
    ASSERT_EQ(ids.size(), 2u);
    std::vector<Machine::PublishedElement> side;
    side.push_back(element(ids[0], std::nullopt));
    side.push_back(element(ids[1], std::nullopt));
    EXPECT_EQ(machine->republishAccessibilityElements(host, *root, {ids[0], ids[1]}, std::move(side)), ids);
    auto underMoved = add(ids[1]);
    machine->removeAccessibilityElements(host, {ids[0]});
    EXPECT_FALSE(published(ids[0]));
    EXPECT_TRUE(published(ids[1]));
    EXPECT_TRUE(published(underMoved));
    machine->removeAccessibilityElements(host, {ids[1]});
    EXPECT_FALSE(published(ids[1]));
    EXPECT_FALSE(published(underMoved));
    EXPECT_TRUE(published(kept));
    EXPECT_TRUE(published(keptChild));
}

// A window that goes takes what its program published under it, however deep: those elements answer no more,
// whoever published them, and the rest of the program's tree stays.
TEST(Machine, AClosedWindowTakesThePublishedElementsUnderIt) {
    PublishedPanel panel;
    auto group = panel.add(panel.root);
    auto inner = panel.add(group);
    auto elsewhere = panel.add(AXUIElement::applicationElementID);
    panel.machine->setAccessibilityElementActions(panel.host, inner, {"AXPress"},
                                                  [](ElementID, const std::string&) {});
    panel.machine->closeWindow(panel.window);
    EXPECT_FALSE(panel.published(group));
    EXPECT_FALSE(panel.published(inner));
    EXPECT_TRUE(panel.published(elsewhere));
}

} // namespace MachineViewSupportTests
