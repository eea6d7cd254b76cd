#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineAccessibility.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"
#include "Platform/Simulator/RecentLog.hpp"

#include <algorithm>
#include <shared_mutex>

namespace Simulator {

namespace {

// `attributes` becomes `source`; with the same names (an element published again) only the values that differ
// are copied.
void assignAttributes(std::map<std::string, CFValue>& attributes,
                      const std::map<std::string, CFValue>& source) {
    const bool sameNames =
        attributes.size() == source.size() &&
        std::equal(attributes.begin(), attributes.end(), source.begin(),
                   [](const auto& left, const auto& right) { return left.first == right.first; });
    if (!sameNames) {
        attributes = source;
        return;
    }
    auto from = source.begin();
    for (auto& [name, value] : attributes) {
        if (!(value == from->second)) {
            value = from->second;
        }
        ++from;
    }
}

// AppKit's collection behaviour bits the machine acts on.
constexpr std::uint64_t canJoinAllSpacesBehavior = 1;
constexpr std::uint64_t transientBehavior = 8;
constexpr std::uint64_t fullScreenAuxiliaryBehavior = 256;

} // namespace

struct Machine::ViewSupportState {
    std::uint64_t changeCount = 0;
    bool changeNoticePending = false;
    std::uint64_t nextObserverToken = 1;
    std::map<std::uint64_t, ChangeObserver> changeObservers;
    std::optional<WindowID> keyFocusWindow;
    int beeps = 0;
    bool reduceMotion = false;
    Appearance appearance = Appearance::light;
    bool reduceTransparency = false;
    bool increaseContrast = false;
    Foundation::OperatingSystemVersion systemVersion{15, 0, 0};
    RecentLog<Drop, 256> drops;
};

Machine::ViewSupportState& Machine::viewSupportLocked() const {
    if (!viewSupport_) {
        viewSupport_ = std::make_shared<ViewSupportState>();
    }
    return *viewSupport_;
}

// MARK: - Changes

void Machine::noteChangeLocked() {
    auto& state = viewSupportLocked();
    ++state.changeCount;
    if (state.changeObservers.empty() || state.changeNoticePending || suppressed_) {
        return;
    }
    state.changeNoticePending = true;
    effects_.now([weak = weak_from_this()] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        std::vector<ChangeObserver> observers;
        std::uint64_t count = 0;
        {
            std::lock_guard lock(machine->mutex_);
            auto& state = machine->viewSupportLocked();
            state.changeNoticePending = false;
            count = state.changeCount;
            for (const auto& entry : state.changeObservers) {
                observers.push_back(entry.second);
            }
        }
        for (const auto& observer : observers) {
            observer(count);
        }
    });
}

std::uint64_t Machine::addChangeObserver(ChangeObserver observer) {
    std::lock_guard lock(mutex_);
    auto& state = viewSupportLocked();
    auto token = state.nextObserverToken++;
    state.changeObservers.emplace(token, std::move(observer));
    return token;
}

void Machine::removeChangeObserver(std::uint64_t token) {
    ChangeObserver removed; // released after the lock
    std::lock_guard lock(mutex_);
    auto& observers = viewSupportLocked().changeObservers;
    if (auto found = observers.find(token); found != observers.end()) {
        removed = std::move(found->second);
        observers.erase(found);
    }
}

std::uint64_t Machine::changeCount() const {
    std::lock_guard lock(mutex_);
    return viewSupportLocked().changeCount;
}

// MARK: - Window behaviour

void Machine::setWindowCollectionBehavior(WindowID id, std::optional<std::uint64_t> behavior) {
    std::lock_guard lock(mutex_);
    auto& window = windowLocked(id);
    window.collectionBehavior = behavior;
    if (behavior && (*behavior & canJoinAllSpacesBehavior)) {
        window.onAllSpaces = true;
    }
    noteChangeLocked();
}

void Machine::setWindowIgnoresMouseEvents(WindowID id, bool ignores) {
    std::lock_guard lock(mutex_);
    windowLocked(id).ignoresMouseEvents = ignores;
}

bool Machine::collectionBehaviorHidesLocked(const Window& window) const {
    if (!window.collectionBehavior) {
        return false;
    }
    auto behavior = *window.collectionBehavior;
    if ((behavior & transientBehavior) && missionControlMode_) {
        return true;
    }
    if (window.onAllSpaces && !(behavior & fullScreenAuxiliaryBehavior)) {
        // Over a full-screen desktop only auxiliary windows show.
        if (auto display = displayForRectLocked(window.bounds)) {
            if (auto owner = spaceOwnerLocked(*display)) {
                auto current = spaces_.find(displayLocked(*owner).currentSpace);
                if (current != spaces_.end() && current->second.type == fullScreenSpaceType) {
                    return true;
                }
            }
        }
    }
    return false;
}

void Machine::setKeyFocusWindow(std::optional<WindowID> window) {
    std::lock_guard lock(mutex_);
    if (window) {
        windowLocked(*window);
    }
    viewSupportLocked().keyFocusWindow = window;
    noteChangeLocked();
}

void Machine::releaseKeyFocusForActivationLocked(PID pid) {
    auto& focus = viewSupportLocked().keyFocusWindow;
    if (focus && (!windows_.count(*focus) || windows_.at(*focus).owner != pid)) {
        focus.reset();
    }
}

std::optional<WindowID> Machine::keyFocusWindow() const {
    std::shared_lock lock(mutex_);
    auto window = viewSupportLocked().keyFocusWindow;
    if (window && !windows_.count(*window)) {
        return std::nullopt;
    }
    return window;
}

void Machine::setActivationPolicy(PID pid, ActivationPolicy policy) {
    std::lock_guard lock(mutex_);
    processLocked(pid).activationPolicy = policy;
    noteChangeLocked();
}

std::vector<Machine::InstalledApplication> Machine::installedApplications() const {
    std::lock_guard lock(mutex_);
    std::vector<InstalledApplication> applications;
    // Installed applications are keyed by their bundle's path.
    for (const auto& entry : installed_) {
        const auto& spec = entry.second.spec;
        if (!spec.bundleIdentifier.empty()) {
            applications.push_back({spec.bundleIdentifier, spec.name, spec.activationPolicy,
                                    spec.folder == "System" || spec.folder.rfind("System/", 0) == 0});
        }
    }
    return applications;
}

// MARK: - Settings and sounds

void Machine::beep() {
    std::lock_guard lock(mutex_);
    ++viewSupportLocked().beeps;
}

int Machine::beepCount() const {
    std::lock_guard lock(mutex_);
    return viewSupportLocked().beeps;
}

bool Machine::reduceMotion() const {
    std::lock_guard lock(mutex_);
    return viewSupportLocked().reduceMotion;
}

void Machine::setReduceMotion(bool reduce) {
    std::lock_guard lock(mutex_);
    viewSupportLocked().reduceMotion = reduce;
    noteChangeLocked();
}

Machine::Appearance Machine::appearance() const {
    std::lock_guard lock(mutex_);
    return viewSupportLocked().appearance;
}

void Machine::setAppearance(Appearance appearance) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        auto& state = viewSupportLocked();
        if (state.appearance == appearance) {
            return;
        }
        state.appearance = appearance;
        outbox.distributed(AppleInterfaceThemeChangedNotification);
    }
    deliver(std::move(outbox));
}

Foundation::OperatingSystemVersion Machine::systemVersion() const {
    std::lock_guard lock(mutex_);
    return viewSupportLocked().systemVersion;
}

void Machine::setSystemVersion(Foundation::OperatingSystemVersion version, std::string build) {
    {
        std::lock_guard lock(mutex_);
        viewSupportLocked().systemVersion = version;
        noteChangeLocked();
    }
    Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(version, std::move(build));
}

// MARK: - Drags

Machine::Drop Machine::dropDraggedItems(PID source, CGPoint location, std::vector<Pasteboard::Item> items) {
    std::lock_guard lock(mutex_);
    Drop drop;
    drop.source = source;
    drop.location = location;
    drop.items = std::move(items);
    for (const Window* window : orderedWindowsLocked()) {
        if (window->owner == source || window->ignoresMouseEvents || window->alpha <= 0 ||
            !CGRectContainsPoint(window->bounds, location) || !isWindowOnScreenLocked(*window)) {
            continue;
        }
        drop.targetPID = window->owner;
        drop.targetWindow = window->id;
        break;
    }
    takeSystemSettingsDropLocked(drop);
    viewSupportLocked().drops.append(drop);
    return drop;
}

std::vector<Machine::Drop> Machine::drops() const {
    std::lock_guard lock(mutex_);
    return viewSupportLocked().drops.entries();
}

// MARK: - Published Accessibility elements

void Machine::setAccessibilityElementActions(PID pid, ElementID element, std::vector<std::string> actions,
                                             AccessibilityActionHandler perform) {
    AccessibilityActionHandler replaced; // released after the lock
    std::lock_guard lock(mutex_);
    processLocked(pid);
    auto* tree = accessibilityLocked().tree(*this, pid);
    auto found = tree->nodes.find(element);
    if (found == tree->nodes.end() || found->second.kind != AccessibilityState::Node::Kind::custom) {
        throw MachineError("no published element " + std::to_string(element));
    }
    found->second.actions = std::move(actions);
    replaced = std::exchange(found->second.perform, std::move(perform));
}

void Machine::removeAccessibilityElement(PID pid, ElementID element) { removeAccessibilityElements(pid, {element}); }

void Machine::removeAccessibilityElements(PID pid, const std::vector<ElementID>& elements) {
    republishAccessibilityElements(pid, AccessibilityState::applicationElement, elements, {});
}

std::vector<ElementID> Machine::republishAccessibilityElements(PID pid, ElementID root,
                                                               const std::vector<ElementID>& earlier,
                                                               std::vector<PublishedElement> elements) {
    using Node = AccessibilityState::Node;
    std::vector<AccessibilityActionHandler> released; // released after the lock
    std::lock_guard lock(mutex_);
    auto* tree = accessibilityLocked().tree(*this, pid);
    // What removing `earlier` takes: those published, and every published element under them however deep. A
    // window's content publishes all its widgets again after each change, so the elements under them are
    // mostly among them already.
    std::vector<ElementID> gone;
    if (tree) {
        for (ElementID id : earlier) {
            auto found = tree->nodes.find(id);
            if (found != tree->nodes.end() && found->second.kind == Node::Kind::custom) {
                gone.push_back(id);
            }
        }
        std::sort(gone.begin(), gone.end());
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        tree->addCustomDescendants(gone);
    }
    // Elements published again keep their nodes; the others go.
    std::vector<ElementID> kept;
    for (const auto& element : elements) {
        if (element.element && std::binary_search(gone.begin(), gone.end(), *element.element)) {
            kept.push_back(*element.element);
        }
    }
    std::sort(kept.begin(), kept.end());
    for (ElementID id : gone) {
        if (!std::binary_search(kept.begin(), kept.end(), id)) {
            auto found = tree->nodes.find(id);
            if (found->second.perform) {
                released.push_back(std::move(found->second.perform));
            }
            tree->unlinkCustom(found->second.parent, id);
            tree->nodes.erase(found);
        }
        tree->overrides.erase(id);
    }
    if (elements.empty()) {
        return {};
    }
    processLocked(pid);
    std::vector<ElementID> ids;
    ids.reserve(elements.size());
    for (auto& element : elements) {
        const ElementID parent = element.parent ? ids.at(*element.parent) : root;
        Node* node = nullptr;
        if (element.element && std::binary_search(kept.begin(), kept.end(), *element.element)) {
            ids.push_back(*element.element);
            node = &tree->nodes.at(*element.element);
            if (node->parent != parent) {
                tree->unlinkCustom(node->parent, *element.element);
                tree->linkCustom(parent, *element.element);
                node->parent = parent;
            }
            node->window = 0;
            node->subrole.clear();
            if (element.attributesChanged || !node->asPublished) {
                assignAttributes(node->attributes, *element.attributes);
                node->asPublished = true;
            }
        } else {
            // A number in use by an element of another kind cannot be had: a fresh one, with nothing to say.
            const bool free = element.element && !tree->nodes.count(*element.element) &&
                              *element.element != AccessibilityState::applicationElement;
            ids.push_back(free ? *element.element : tree->allocate());
            Node fresh;
            fresh.kind = Node::Kind::custom;
            fresh.parent = parent;
            if (free || !element.element) {
                fresh.attributes = *element.attributes;
                fresh.asPublished = true;
            }
            node = &tree->nodes.emplace(ids.back(), std::move(fresh)).first->second;
            tree->linkCustom(parent, ids.back());
        }
        node->actions = std::move(element.actions);
        if (node->perform) {
            released.push_back(std::move(node->perform));
        }
        node->perform = std::move(element.perform);
    }
    return ids;
}

} // namespace Simulator

namespace Simulator {

bool Machine::reduceTransparency() const {
    std::lock_guard lock(mutex_);
    return viewSupportLocked().reduceTransparency;
}

bool Machine::increaseContrast() const {
    std::lock_guard lock(mutex_);
    return viewSupportLocked().increaseContrast;
}

void Machine::setAccessibilityDisplayOptions(bool reduceTransparency, bool increaseContrast) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        auto& state = viewSupportLocked();
        if (state.reduceTransparency == reduceTransparency && state.increaseContrast == increaseContrast) {
            return;
        }
        state.reduceTransparency = reduceTransparency;
        state.increaseContrast = increaseContrast;
        outbox.workspace(NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification);
        noteChangeLocked();
    }
    deliver(std::move(outbox));
}

void Machine::changeSystemColors() {
    Outbox outbox;
    outbox.standard(NSSystemColorsDidChangeNotification);
    deliver(std::move(outbox));
}

} // namespace Simulator
