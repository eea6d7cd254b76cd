#pragma once

#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"
#include "Platform/Simulator/RecentLog.hpp"

#include <atomic>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Simulator {

// The machine's Accessibility model: element trees per application launch, what tests made windows and
// applications say and do, the observers' registrations and the Dock's items. Everything here is touched with
// the machine's lock held; the helpers take the machine to read its windows, processes and desktops. Requests
// that only read hold the lock shared: answering them changes nothing here (see `sendAccessibilityMessage`).
struct Machine::AccessibilityState {
    static constexpr ElementID applicationElement = AXUIElement::applicationElementID;

    // An answer for one attribute that a test put in place of the element's own.
    struct Override {
        std::optional<CFValue> value;
        AXError error = kAXErrorSuccess;
    };

    struct Node {
        enum class Kind { window, button, custom };
        Kind kind = Kind::custom;
        // The window of a window or button element.
        WindowID window = 0;
        // A button's kind ("AXCloseButton" …).
        std::string subrole;
        // A custom element's parent and attributes.
        ElementID parent = applicationElement;
        std::map<std::string, CFValue> attributes;
        // The attributes are the ones its program last published (no write changed them since).
        bool asPublished = false;
        // A custom element's actions and who performs them (called once the machine's lock is free).
        std::vector<std::string> actions;
        AccessibilityActionHandler perform;
    };

    // The tree of one launch of one process.
    struct Tree {
        Microseconds startTime = 0;
        AccessibilityBehaviour behaviour;
        ElementID nextElementID = 1;
        std::map<ElementID, Node> nodes;
        // Every custom node as (parent, child), so that what hangs under an element is found, in the order of
        // the children's numbers, without a pass over the whole tree. Kept with `linkCustom` and `unlinkCustom`
        // wherever a custom node is made, moved or removed.
        std::set<std::pair<ElementID, ElementID>> childrenByParent;
        std::map<WindowID, ElementID> windowElements;
        std::map<ElementID, std::map<std::string, Override>> overrides;
        std::deque<AXError> failNext;
        bool enhancedUserInterface = false;
        // Counted also by requests answered with the lock held shared.
        std::atomic<std::uint64_t> requestCount{0};
        // The Dock's list element and the numbers its items got, by item.
        ElementID dockList = 0;
        std::map<std::string, ElementID> dockItemIDs;
        // Mission Control's elements in the Dock, numbered afresh each time it opens.
        std::uint64_t missionControlShowing = 0;
        std::map<std::string, ElementID> missionControlIDs;

        // A number no element has.
        ElementID allocate() {
            while (nodes.count(nextElementID) || nextElementID == applicationElement) {
                ++nextElementID;
            }
            return nextElementID++;
        }
        void linkCustom(ElementID parent, ElementID child) { childrenByParent.emplace(parent, child); }
        void unlinkCustom(ElementID parent, ElementID child) { childrenByParent.erase({parent, child}); }
        // The custom children of `parent`, each `(parent, child)`, by number.
        auto customChildrenOf(ElementID parent) const {
            return std::pair(childrenByParent.lower_bound({parent, 0}),
                             childrenByParent.upper_bound({parent, std::numeric_limits<ElementID>::max()}));
        }
        // Adds to `ids` (in order, each once) every custom element under them however deep, level by level;
        // they stay in order.
        void addCustomDescendants(std::vector<ElementID>& ids) const;
        std::optional<ElementID> elementOf(WindowID window) const {
            auto found = windowElements.find(window);
            return found == windowElements.end() ? std::nullopt : std::optional<ElementID>(found->second);
        }
    };

    // Where a full-screen window goes back to.
    struct FullScreenReturn {
        std::set<SpaceID> spaces;
        CGRect bounds;
        SpaceID fullScreenSpace = 0;
    };

    struct Registration {
        std::uint64_t id = 0;
        PID pid = 0;
        Microseconds startTime = 0;
        ElementID element = 0;
        std::string notification;
        std::weak_ptr<AccessibilityNotificationSink> sink;
    };

    struct DockItem {
        std::string key;
        std::string subrole;
        std::string title;
        std::optional<Foundation::URL> url;
        std::optional<std::string> label;
        std::optional<bool> running;
        // The running copy a click brings forward.
        std::optional<PID> pid;
    };

    // One of Mission Control's elements in the Dock's tree.
    struct MissionControlElement {
        enum class Kind { container, display, spaces, desktop, addButton };
        Kind kind = Kind::container;
        DisplayID display = 0;
        SpaceID space = 0;
    };

    // What one attribute read gives.
    struct Read {
        AXError error = kAXErrorSuccess;
        CFValue value;
    };
    using Attributes = std::map<std::string, Read>;

    // The element a request goes to.
    struct Target {
        PID pid = 0;
        ElementID element = 0;
        Tree* tree = nullptr;
        // Null for the application element and the Dock's own elements.
        Node* node = nullptr;
        bool isDock = false;
        std::optional<DockItem> dockItem;
        bool isDockList = false;
        std::optional<MissionControlElement> missionControlElement;
    };

    std::map<PID, Tree> trees;
    std::map<WindowID, WindowAccessibility> windows;
    std::map<WindowID, FullScreenReturn> fullScreen;
    // Late moves and delayed state changes apply only to the latest write of a window.
    std::map<WindowID, std::uint64_t> writeGeneration;
    float globalTimeout = 6;
    int trustPrompts = 0;
    RecentLog<AccessibilityWrite, 1024> writes;
    std::vector<Registration> registrations;
    std::vector<std::string> dockPersistent{"com.apple.finder"};
    bool dockGroupsInstances = false;
    std::map<std::pair<PID, Microseconds>, std::string> badges;

    // MARK: Trees and targets (Machine+Accessibility.cpp)

    // The tree of the launch now running under `pid`, made fresh for a new launch; null without a process.
    Tree* tree(Machine& machine, PID pid);
    std::optional<Target> target(Machine& machine, PID pid, ElementID element);
    static AXUIElementRef element(PID pid, ElementID element) {
        return AXUIElement::make(AXUIElement::Kind::element, pid, element);
    }
    static CFValue elementValue(PID pid, ElementID id) { return CFValueWithElement(element(pid, id)); }
    void post(Machine& machine, PID pid, ElementID subject, const std::string& notification);
    AXError answer(Machine& machine, const AXUIElement& element, AccessibilityMessage& message, Outbox& outbox);
    AXError answerSystemWide(Machine& machine, AccessibilityMessage& message);
    Attributes attributes(Machine& machine, const Target& target);
    std::set<std::string> settableAttributes(Machine& machine, const Target& target);
    Read read(Machine& machine, const Target& target, const std::string& name);
    static Read lookUp(const Attributes& all, const std::string& name);
    std::vector<std::string> actions(const Target& target);
    AXError write(Machine& machine, const Target& target, const std::string& name, const CFValue& value,
                  Outbox& outbox);
    AXError perform(Machine& machine, const Target& target, const std::string& action, Outbox& outbox);
    AXError elementAtPosition(Machine& machine, std::optional<PID> owner, CGPoint point, CFTypeRef* value);

    // MARK: Windows (Machine+AccessibilityWindows.cpp)

    std::vector<WindowID> listedWindows(Machine& machine, PID pid);
    // Whether the application's window list (AXWindows) shows the window.
    static bool isListed(Machine& machine, const Tree& tree, PID pid, const Window& window);
    std::optional<WindowID> mainWindow(Machine& machine, PID pid);
    Attributes applicationAttributes(Machine& machine, const Target& target);
    Attributes windowAttributes(Machine& machine, const Target& target);
    // One of a window's attributes that needs no look at the rest of its tree, by name; nothing for the others.
    // `isMain` keeps what the main-window search found, for the next attribute that asks.
    enum class WindowField {
        role, subrole, roleDescription, title, position, size, minimized, fullScreen, modal, main, focused, parent,
        document
    };
    static const std::pair<std::string_view, WindowField> windowFields[];
    std::optional<Read> windowAttribute(Machine& machine, const Target& target, std::string_view name);
    Read windowField(Machine& machine, const Target& target, const Window& window, const WindowAccessibility& facts,
                     WindowField field, std::optional<bool>& isMain);
    // What tests made a window say, or the defaults.
    const WindowAccessibility& factsOf(WindowID window) const;
    Attributes buttonAttributes(Machine& machine, const Target& target);
    AXError writeWindow(Machine& machine, const Target& target, const std::string& name, const CFValue& value,
                        Outbox& outbox);
    // The frame the application accepts for a proposed one.
    CGRect constrain(Machine& machine, const AccessibilityBehaviour& behaviour, const CGRect& proposed);
    void setBounds(Machine& machine, Window& window, const CGRect& bounds);
    void scheduleLateMove(Machine& machine, PID pid, WindowID window, const AccessibilityBehaviour& behaviour);
    void scheduleMinimize(Machine& machine, WindowID window, bool minimized, Concurrency::Duration after);
    void scheduleFullScreen(Machine& machine, WindowID window, bool fullScreen, Concurrency::Duration after);
    // A click on one of the window's title-bar buttons, as its application answers it; false when it has no such
    // button or its buttons are disabled.
    bool pressButton(Machine& machine, WindowID window, WindowButton button, const AccessibilityBehaviour& behaviour);
    void enterFullScreen(Machine& machine, Window& window, Outbox& outbox);
    void leaveFullScreen(Machine& machine, WindowID window, Window* present, Outbox& outbox);

    // MARK: The Dock (Machine+Dock.cpp)

    std::vector<DockItem> dockItems(Machine& machine);
    // The items with their element numbers, numbering new items.
    std::vector<std::pair<ElementID, DockItem>> dockItemElements(Machine& machine, Tree& tree);
    Attributes dockAttributes(Machine& machine, const Target& target);
    std::optional<Target> dockTarget(Machine& machine, PID pid, Tree& tree, ElementID element);
    std::vector<std::string> dockActions(const Target& target);
    AXError dockPerform(Machine& machine, const Target& target, const std::string& action, Outbox& outbox);
    // Mission Control's elements while it shows, parents before children, numbering new ones.
    std::vector<std::pair<ElementID, MissionControlElement>> missionControlElements(Machine& machine, Tree& tree);
    Attributes missionControlAttributes(Machine& machine, const Target& target);

    // The custom elements under `parent`, in number order (Machine+Accessibility.cpp).
    CFValue::Array customChildren(PID pid, const Tree& tree, ElementID parent) const;
};

} // namespace Simulator
