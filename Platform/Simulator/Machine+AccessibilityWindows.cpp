#include "Platform/Accessibility/Types/AXValue.hpp"
#include "Platform/Simulator/MachineAccessibility.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace Simulator {

namespace {

// Where each title-bar button sits, from the window's top-left corner.
CGPoint buttonOffset(const std::string& subrole) {
    if (subrole == "AXCloseButton") {
        return CGPointMake(7, 6);
    }
    if (subrole == "AXMinimizeButton") {
        return CGPointMake(27, 6);
    }
    return CGPointMake(47, 6);
}

const char* roleDescription(const std::string& subrole) {
    return subrole == "AXDialog" || subrole == "AXSystemDialog" ? "dialog" : "standard window";
}

} // namespace

// MARK: - Listing

bool Machine::AccessibilityState::isListed(Machine& machine, const Tree& tree, PID pid, const Window& window) {
    if (window.owner != pid || !tree.elementOf(window.id)) {
        return false;
    }
    bool shown = window.onAllSpaces || std::any_of(window.spaces.begin(), window.spaces.end(),
                                                   [&](SpaceID id) { return machine.isSpaceCurrentLocked(id); });
    return window.minimized || (window.orderedIn && shown);
}

std::vector<WindowID> Machine::AccessibilityState::listedWindows(Machine& machine, PID pid) {
    std::vector<WindowID> result;
    auto* tree = this->tree(machine, pid);
    if (!tree) {
        return result;
    }
    for (const Window* window : machine.orderedWindowsLocked()) {
        if (isListed(machine, *tree, pid, *window)) {
            result.push_back(window->id);
        }
    }
    return result;
}

std::optional<WindowID> Machine::AccessibilityState::mainWindow(Machine& machine, PID pid) {
    auto* tree = this->tree(machine, pid);
    if (!tree) {
        return std::nullopt;
    }
    // The front listed window of the normal level. Sorting by level keeps the stacking order within a level, so
    // among windows of one level the stacking order alone decides: no sort of every window on each read.
    for (WindowID id : machine.stacking_) {
        const auto& window = machine.windows_.at(id);
        if (window.level == kCGNormalWindowLevel && !window.minimized && isListed(machine, *tree, pid, window)) {
            return id;
        }
    }
    return std::nullopt;
}

// MARK: - Attributes

Machine::AccessibilityState::Attributes Machine::AccessibilityState::applicationAttributes(Machine& machine,
                                                                                          const Target& target) {
    const auto& process = machine.processes_.at(target.pid);
    Attributes result;
    auto ok = [](CFValue value) { return Read{kAXErrorSuccess, std::move(value)}; };
    result["AXRole"] = ok(CFValue("AXApplication"));
    result["AXRoleDescription"] = ok(CFValue("application"));
    result["AXTitle"] = ok(CFValue(process.localizedName.value_or(process.name)));
    CFValue::Array windows;
    for (WindowID id : listedWindows(machine, target.pid)) {
        windows.push_back(elementValue(target.pid, *target.tree->elementOf(id)));
    }
    result["AXChildren"] = ok(CFValue(windows));
    if (target.tree->behaviour.repeatsWindowsInList) {
        auto once = windows;
        windows.insert(windows.end(), once.begin(), once.end());
    }
    result["AXWindows"] = ok(CFValue(std::move(windows)));
    auto main = mainWindow(machine, target.pid);
    Read mainRead = main ? ok(elementValue(target.pid, *target.tree->elementOf(*main))) : Read{kAXErrorNoValue, {}};
    result["AXMainWindow"] = mainRead;
    result["AXFocusedWindow"] = mainRead;
    result["AXFocusedUIElement"] = mainRead;
    result["AXFrontmost"] = ok(CFValue(machine.frontmost_ == target.pid));
    result["AXHidden"] = ok(CFValue(process.hidden));
    result["AXEnhancedUserInterface"] = ok(CFValue(target.tree->enhancedUserInterface));
    return result;
}

const std::pair<std::string_view, Machine::AccessibilityState::WindowField>
    Machine::AccessibilityState::windowFields[] = {
        {"AXRole", WindowField::role},
        {"AXSubrole", WindowField::subrole},
        {"AXRoleDescription", WindowField::roleDescription},
        {"AXTitle", WindowField::title},
        {"AXPosition", WindowField::position},
        {"AXSize", WindowField::size},
        {"AXMinimized", WindowField::minimized},
        {"AXFullScreen", WindowField::fullScreen},
        {"AXModal", WindowField::modal},
        {"AXMain", WindowField::main},
        {"AXFocused", WindowField::focused},
        {"AXParent", WindowField::parent},
        {"AXDocument", WindowField::document},
};

const WindowAccessibility& Machine::AccessibilityState::factsOf(WindowID window) const {
    static const WindowAccessibility unset;
    auto known = windows.find(window);
    return known != windows.end() ? known->second : unset;
}

Machine::AccessibilityState::Read Machine::AccessibilityState::windowField(Machine& machine, const Target& target,
                                                                          const Window& window,
                                                                          const WindowAccessibility& facts,
                                                                          WindowField field,
                                                                          std::optional<bool>& isMain) {
    auto ok = [](CFValue value) { return Read{kAXErrorSuccess, std::move(value)}; };
    auto main = [&] {
        if (!isMain) {
            isMain = mainWindow(machine, target.pid) == window.id;
        }
        return *isMain;
    };
    switch (field) {
    case WindowField::role:
        return ok(CFValue("AXWindow"));
    case WindowField::subrole:
        return ok(CFValue(facts.subrole));
    case WindowField::roleDescription:
        return ok(CFValue(roleDescription(facts.subrole)));
    case WindowField::title:
        return ok(CFValue(window.title));
    case WindowField::position:
        return ok(CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &window.bounds.origin)));
    case WindowField::size:
        return ok(CFValueWithAXValue(AXValueCreate(kAXValueCGSizeType, &window.bounds.size)));
    case WindowField::minimized:
        return ok(CFValue(window.minimized));
    case WindowField::fullScreen:
        return ok(CFValue(fullScreen.count(window.id) != 0));
    case WindowField::modal:
        return ok(CFValue(false));
    case WindowField::main:
        return ok(CFValue(main()));
    case WindowField::focused:
        return ok(CFValue(main() && machine.frontmost_ == target.pid));
    case WindowField::parent:
        return ok(elementValue(target.pid, applicationElement));
    case WindowField::document:
        if (window.document) {
            return ok(CFValue(*window.document));
        }
        break;
    }
    return Read{kAXErrorNoValue, {}};
}

std::optional<Machine::AccessibilityState::Read>
Machine::AccessibilityState::windowAttribute(Machine& machine, const Target& target, std::string_view name) {
    for (const auto& [fieldName, field] : windowFields) {
        if (fieldName == name) {
            const auto& window = machine.windows_.at(target.node->window);
            std::optional<bool> isMain;
            return windowField(machine, target, window, factsOf(window.id), field, isMain);
        }
    }
    return std::nullopt;
}

Machine::AccessibilityState::Attributes Machine::AccessibilityState::windowAttributes(Machine& machine,
                                                                                     const Target& target) {
    const auto& window = machine.windows_.at(target.node->window);
    const auto& facts = factsOf(window.id);
    Attributes result;
    auto ok = [](CFValue value) { return Read{kAXErrorSuccess, std::move(value)}; };
    std::optional<bool> isMain;
    for (const auto& [name, field] : windowFields) {
        result.emplace(std::string(name), windowField(machine, target, window, facts, field, isMain));
    }
    CFValue::Array children;
    std::map<std::string, ElementID> buttons;
    for (const auto& entry : target.tree->nodes) {
        if (entry.second.kind == Node::Kind::button && entry.second.window == window.id) {
            buttons[entry.second.subrole] = entry.first;
        }
    }
    auto button = [&](const char* attribute, const char* subrole, bool present) {
        if (present && buttons.count(subrole)) {
            result[attribute] = ok(elementValue(target.pid, buttons[subrole]));
            children.push_back(elementValue(target.pid, buttons[subrole]));
        } else {
            result[attribute] = Read{kAXErrorNoValue, {}};
        }
    };
    button("AXCloseButton", "AXCloseButton", facts.hasCloseButton);
    button("AXMinimizeButton", "AXMinimizeButton", facts.hasMinimizeButton);
    button("AXZoomButton", "AXZoomButton", true);
    button("AXFullScreenButton", "AXFullScreenButton", facts.hasFullScreenButton);
    // The elements the program put into its window (its views).
    for (auto& child : customChildren(target.pid, *target.tree, target.element)) {
        children.push_back(std::move(child));
    }
    result["AXChildren"] = ok(CFValue(std::move(children)));
    return result;
}

Machine::AccessibilityState::Attributes Machine::AccessibilityState::buttonAttributes(Machine& machine,
                                                                                     const Target& target) {
    const auto& window = machine.windows_.at(target.node->window);
    const auto& facts = factsOf(window.id);
    auto offset = buttonOffset(target.node->subrole);
    CGPoint position = CGPointMake(window.bounds.origin.x + offset.x, window.bounds.origin.y + offset.y);
    CGSize size = CGSizeMake(14, 16);
    auto windowElement = elementValue(target.pid, *target.tree->elementOf(window.id));
    Attributes result;
    auto ok = [](CFValue value) { return Read{kAXErrorSuccess, std::move(value)}; };
    result["AXRole"] = ok(CFValue("AXButton"));
    result["AXSubrole"] = ok(CFValue(target.node->subrole));
    result["AXRoleDescription"] = ok(CFValue(titleBarButtonName(target.node->subrole)));
    result["AXDescription"] = ok(CFValue(titleBarButtonName(target.node->subrole)));
    result["AXEnabled"] = ok(CFValue(facts.buttonsEnabled));
    result["AXPosition"] = ok(CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &position)));
    result["AXSize"] = ok(CFValueWithAXValue(AXValueCreate(kAXValueCGSizeType, &size)));
    result["AXParent"] = ok(windowElement);
    result["AXWindow"] = ok(windowElement);
    result["AXTopLevelUIElement"] = ok(windowElement);
    return result;
}

// MARK: - Writes

AXError Machine::AccessibilityState::writeWindow(Machine& machine, const Target& target, const std::string& name,
                                                 const CFValue& value, Outbox&) {
    auto& window = machine.windows_.at(target.node->window);
    const auto& behaviour = target.tree->behaviour;
    if (name == "AXPosition" || name == "AXSize") {
        auto container = AXValueFromCFValue(value);
        CGRect proposed = window.bounds;
        if (name == "AXPosition" && AXValueGetValue(container, kAXValueCGPointType, &proposed.origin)) {
            setBounds(machine, window, constrain(machine, behaviour, proposed));
        } else if (name == "AXSize" && AXValueGetValue(container, kAXValueCGSizeType, &proposed.size)) {
            setBounds(machine, window, constrain(machine, behaviour, proposed));
        } else {
            return kAXErrorIllegalArgument;
        }
        scheduleLateMove(machine, target.pid, window.id, behaviour);
        return kAXErrorSuccess;
    }
    auto flag = value.boolValue();
    if (!flag) {
        return kAXErrorIllegalArgument;
    }
    if (name == "AXMinimized") {
        scheduleMinimize(machine, window.id, *flag, behaviour.minimizeDuration);
    } else if (name == "AXFullScreen") {
        scheduleFullScreen(machine, window.id, *flag, behaviour.fullScreenDuration);
    } else if (*flag) {
        // Becoming main or focused brings the window in front of the others.
        auto& stacking = machine.stacking_;
        stacking.erase(std::remove(stacking.begin(), stacking.end(), window.id), stacking.end());
        stacking.insert(stacking.begin(), window.id);
    }
    return kAXErrorSuccess;
}

CGRect Machine::AccessibilityState::constrain(Machine& machine, const AccessibilityBehaviour& behaviour,
                                              const CGRect& proposed) {
    CGRect frame = CGRectStandardize(proposed);
    if (behaviour.minimumWindowSize) {
        frame.size.width = std::max(frame.size.width, behaviour.minimumWindowSize->width);
        frame.size.height = std::max(frame.size.height, behaviour.minimumWindowSize->height);
    }
    if (behaviour.maximumWindowSize) {
        frame.size.width = std::min(frame.size.width, behaviour.maximumWindowSize->width);
        frame.size.height = std::min(frame.size.height, behaviour.maximumWindowSize->height);
    }
    if (behaviour.keepsWindowsOnScreen) {
        if (auto display = machine.displayForRectLocked(frame)) {
            frame = Machine::keptInside(frame, machine.displayLocked(*display).visibleBounds());
        }
    }
    return frame;
}

void Machine::AccessibilityState::setBounds(Machine& machine, Window& window, const CGRect& bounds) {
    auto before = window.bounds;
    window.bounds = CGRectStandardize(bounds);
    machine.followDisplayOfBoundsLocked(window);
    machine.noteWindowBoundsChangeLocked(window, before);
}

void Machine::AccessibilityState::scheduleLateMove(Machine& machine, PID pid, WindowID id,
                                                   const AccessibilityBehaviour& behaviour) {
    std::uint64_t generation = ++writeGeneration[id];
    if (!behaviour.lateMove) {
        return;
    }
    auto move = *behaviour.lateMove;
    auto start = machine.processes_.at(pid).startTime;
    machine.effects_.after(move.delay, [weak = machine.weak_from_this(), pid, start, id, generation, move] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        std::lock_guard lock(machine->mutex_);
        auto& state = machine->accessibilityLocked();
        auto window = machine->windows_.find(id);
        const auto* process = machine->findProcessLocked(pid);
        if (state.writeGeneration[id] != generation || window == machine->windows_.end() || !process ||
            process->startTime != start) {
            return;
        }
        auto bounds = window->second.bounds;
        bounds.origin.x += move.offset.x;
        bounds.origin.y += move.offset.y;
        bounds.size.width += move.resize.width;
        bounds.size.height += move.resize.height;
        state.setBounds(*machine, window->second, bounds);
    });
}

void Machine::AccessibilityState::scheduleMinimize(Machine& machine, WindowID id, bool minimized,
                                                   Concurrency::Duration after) {
    auto owner = machine.windows_.at(id).owner;
    machine.effects_.after(after, [weak = machine.weak_from_this(), id, owner, minimized,
                                   begun = Concurrency::ContinuousClock::now()] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        std::lock_guard lock(machine->mutex_);
        auto window = machine->windows_.find(id);
        if (window == machine->windows_.end() || window->second.owner != owner ||
            window->second.minimized == minimized) {
            return;
        }
        window->second.minimized = minimized;
        machine->noteWindowMinimizedChangeLocked(window->second);
        machine->noteTimedEffectLocked(minimized ? TimedEffect::Kind::minimize : TimedEffect::Kind::unminimize,
                                       std::to_string(id), begun);
    });
}

// MARK: - Full screen

void Machine::AccessibilityState::scheduleFullScreen(Machine& machine, WindowID id, bool enter,
                                                     Concurrency::Duration after) {
    auto owner = machine.windows_.at(id).owner;
    machine.effects_.after(after, [weak = machine.weak_from_this(), id, owner, enter,
                                   begun = Concurrency::ContinuousClock::now()] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        Outbox outbox;
        {
            std::lock_guard lock(machine->mutex_);
            auto& state = machine->accessibilityLocked();
            auto window = machine->windows_.find(id);
            if (window == machine->windows_.end() || window->second.owner != owner ||
                (state.fullScreen.count(id) != 0) == enter) {
                return;
            }
            if (enter) {
                state.enterFullScreen(*machine, window->second, outbox);
            } else {
                state.leaveFullScreen(*machine, id, &window->second, outbox);
            }
            machine->noteTimedEffectLocked(enter ? TimedEffect::Kind::enterFullScreen : TimedEffect::Kind::exitFullScreen,
                                           std::to_string(id), begun);
        }
        machine->deliver(std::move(outbox));
    });
}

void Machine::AccessibilityState::enterFullScreen(Machine& machine, Window& window, Outbox& outbox) {
    auto display = machine.displayOfWindowLocked(window);
    auto owner = display ? machine.spaceOwnerLocked(*display) : std::nullopt;
    if (!owner) {
        return;
    }
    SpaceID space = machine.addSpaceLocked(*owner, SpaceSpec{fullScreenSpaceType, std::nullopt, std::nullopt});
    // A full-screen desktop follows the desktop the window left.
    auto& spaces = machine.displayLocked(*owner).spaces;
    spaces.pop_back();
    auto after = std::find_if(spaces.begin(), spaces.end(), [&](SpaceID id) { return window.spaces.count(id) != 0; });
    spaces.insert(after == spaces.end() ? spaces.end() : after + 1, space);
    machine.spaces_.at(space).fullScreenWindow = window.id;
    fullScreen[window.id] = FullScreenReturn{window.spaces, window.bounds, space};
    window.spaces = {space};
    setBounds(machine, window, machine.displayLocked(*display).bounds);
    machine.showSpaceLocked(space, outbox);
}

void Machine::AccessibilityState::leaveFullScreen(Machine& machine, WindowID id, Window* present, Outbox& outbox) {
    auto entry = fullScreen.extract(id);
    if (entry.empty()) {
        return;
    }
    const auto& back = entry.mapped();
    auto space = machine.spaces_.find(back.fullScreenSpace);
    if (space == machine.spaces_.end() || space->second.display == 0) {
        return;
    }
    auto& display = machine.displayLocked(space->second.display);
    std::set<SpaceID> returnSpaces;
    for (SpaceID candidate : back.spaces) {
        if (candidate != back.fullScreenSpace && machine.spaces_.count(candidate)) {
            returnSpaces.insert(candidate);
        }
    }
    if (returnSpaces.empty()) {
        for (SpaceID candidate : display.spaces) {
            if (machine.spaces_.at(candidate).type == ordinarySpaceType) {
                returnSpaces.insert(candidate);
                break;
            }
        }
    }
    SpaceID destination = returnSpaces.empty() ? 0 : *returnSpaces.begin();
    machine.moveWindowsOffSpaceLocked(back.fullScreenSpace, destination);
    bool wasShown = display.currentSpace == back.fullScreenSpace;
    std::erase(display.spaces, back.fullScreenSpace);
    machine.spaces_.erase(back.fullScreenSpace);
    if (present) {
        present->spaces = returnSpaces;
        setBounds(machine, *present, back.bounds);
    }
    if (wasShown && destination != 0) {
        display.currentSpace = destination;
        machine.postActiveSpaceChangeLocked(outbox);
    }
}

} // namespace Simulator
