#include "Platform/Accessibility/Types/AXValue.hpp"
#include "Platform/Accessibility/Types/CFURL.hpp"
#include "Platform/Simulator/HostReopen.hpp"
#include "Platform/Simulator/MachineAccessibility.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"

#include <algorithm>

namespace Simulator {

// MARK: - Control

void Machine::setDockPersistentApplications(std::vector<std::string> bundleIdentifiers) {
    std::lock_guard lock(mutex_);
    accessibilityLocked().dockPersistent = std::move(bundleIdentifiers);
}

void Machine::setDockGroupsInstances(bool grouped) {
    std::lock_guard lock(mutex_);
    accessibilityLocked().dockGroupsInstances = grouped;
}

void Machine::setDockBadge(PID pid, std::optional<std::string> label) {
    std::lock_guard lock(mutex_);
    const auto& process = processLocked(pid);
    auto key = std::make_pair(pid, process.startTime);
    auto& badges = accessibilityLocked().badges;
    std::erase_if(badges, [&](const auto& entry) {
        const auto* holder = findProcessLocked(entry.first.first);
        return !holder || holder->startTime != entry.first.second;
    });
    if (label) {
        badges[key] = *label;
    } else {
        badges.erase(key);
    }
}

bool Machine::clickDockItem(const std::string& bundleIdentifier) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        std::optional<PID> clicked;
        for (const auto& item : accessibilityLocked().dockItems(*this)) {
            const auto* process = item.pid ? findProcessLocked(*item.pid) : nullptr;
            if (process && process->bundleIdentifier == bundleIdentifier) {
                clicked = item.pid;
                break;
            }
        }
        if (!clicked) {
            return false;
        }
        pressDockItemLocked(*clicked, outbox);
    }
    deliver(std::move(outbox));
    return true;
}

void Machine::pressDockItemLocked(PID pid, Outbox& outbox) {
    activateLocked(pid, outbox);
    if (pid != hostPID_) {
        return;
    }
    if (auto reopen = hostReopenHandler()) {
        outbox.calls.push_back(std::move(reopen));
    }
}

// MARK: - Items

std::vector<Machine::AccessibilityState::DockItem> Machine::AccessibilityState::dockItems(Machine& machine) {
    // Running regular applications with a bundle, oldest launch first, and the copies of each bundle.
    std::vector<const ProcessRecord*> running;
    for (const auto& entry : machine.processes_) {
        const auto& process = entry.second;
        if (process.isApplication && process.activationPolicy == ActivationPolicy::regular && process.bundlePath) {
            running.push_back(&process);
        }
    }
    std::sort(running.begin(), running.end(), [](const ProcessRecord* a, const ProcessRecord* b) {
        return std::tie(a->startTime, a->pid) < std::tie(b->startTime, b->pid);
    });
    std::map<std::string, std::vector<const ProcessRecord*>> copies;
    for (const auto* process : running) {
        copies[*process->bundlePath].push_back(process);
    }
    auto label = [&](const ProcessRecord* process) -> std::optional<std::string> {
        auto found = badges.find({process->pid, process->startTime});
        return found == badges.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    auto instanceKey = [](const ProcessRecord* process) {
        return "run:" + std::to_string(process->pid) + ":" + std::to_string(process->startTime);
    };
    auto url = [](const std::string& path) { return Foundation::URL::fileURLWithPath(path, true); };

    std::vector<DockItem> items;
    std::set<std::string> placed;
    for (const auto& identifier : dockPersistent) {
        const auto* installed = machine.installedLocked(identifier);
        if (!installed || !placed.insert(installed->bundleURL.path()).second) {
            continue;
        }
        const auto& path = installed->bundleURL.path();
        const auto& list = copies[path];
        DockItem kept{"keep:" + path, "AXApplicationDockItem", installed->spec.name, url(path), std::nullopt,
                      !list.empty(), std::nullopt};
        if (!list.empty()) {
            kept.label = label(list.front());
            kept.pid = list.front()->pid;
        }
        items.push_back(kept);
        for (std::size_t index = 1; index < list.size() && !dockGroupsInstances; ++index) {
            items.push_back(DockItem{instanceKey(list[index]), "AXApplicationDockItem", installed->spec.name,
                                     url(path), label(list[index]), true, list[index]->pid});
        }
    }
    for (const auto* process : running) {
        const auto& path = *process->bundlePath;
        if (placed.count(path)) {
            continue;
        }
        auto title = process->localizedName.value_or(process->name);
        if (dockGroupsInstances) {
            placed.insert(path);
            items.push_back(DockItem{"run:" + path, "AXApplicationDockItem", title, url(path),
                                     label(copies[path].front()), true, copies[path].front()->pid});
        } else {
            items.push_back(DockItem{instanceKey(process), "AXApplicationDockItem", title, url(path), label(process),
                                     true, process->pid});
        }
    }
    items.push_back(DockItem{"separator", "AXSeparatorDockItem", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    items.push_back(DockItem{"trash", "AXTrashDockItem", "Trash", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    return items;
}

// MARK: - The Dock's elements

std::vector<std::pair<ElementID, Machine::AccessibilityState::DockItem>>
Machine::AccessibilityState::dockItemElements(Machine& machine, Tree& tree) {
    if (tree.dockList == 0) {
        tree.dockList = tree.allocate();
    }
    std::vector<std::pair<ElementID, DockItem>> result;
    for (auto& item : dockItems(machine)) {
        auto entry = tree.dockItemIDs.try_emplace(item.key, 0);
        if (entry.second) {
            entry.first->second = tree.allocate();
        }
        result.emplace_back(entry.first->second, std::move(item));
    }
    return result;
}

std::optional<Machine::AccessibilityState::Target>
Machine::AccessibilityState::dockTarget(Machine& machine, PID pid, Tree& tree, ElementID element) {
    Target target;
    target.pid = pid;
    target.element = element;
    target.tree = &tree;
    target.isDock = true;
    auto items = dockItemElements(machine, tree);
    if (element == applicationElement) {
        return target;
    }
    if (element == tree.dockList) {
        target.isDockList = true;
        return target;
    }
    for (auto& entry : items) {
        if (entry.first == element) {
            target.dockItem = std::move(entry.second);
            return target;
        }
    }
    for (const auto& entry : missionControlElements(machine, tree)) {
        if (entry.first == element) {
            target.missionControlElement = entry.second;
            return target;
        }
    }
    if (auto node = tree.nodes.find(element); node != tree.nodes.end()) {
        target.isDock = false;
        target.node = &node->second;
        return target;
    }
    // An item that left the Dock, or an element of Mission Control that closed.
    return std::nullopt;
}

Machine::AccessibilityState::Attributes Machine::AccessibilityState::dockAttributes(Machine& machine,
                                                                                   const Target& target) {
    auto ok = [](CFValue value) { return Read{kAXErrorSuccess, std::move(value)}; };
    auto& tree = *target.tree;
    Attributes result;
    if (target.element == applicationElement) {
        result["AXRole"] = ok(CFValue("AXApplication"));
        result["AXRoleDescription"] = ok(CFValue("application"));
        result["AXTitle"] = ok(CFValue("Dock"));
        CFValue::Array children{elementValue(target.pid, tree.dockList)};
        // Mission Control hangs off the application: its container, or its display groups without one.
        for (const auto& entry : missionControlElements(machine, tree)) {
            using Kind = MissionControlElement::Kind;
            bool topLevel = entry.second.kind == Kind::container ||
                            (entry.second.kind == Kind::display && !machine.missionControlBehaviour_.groupsInContainer);
            if (topLevel) {
                children.push_back(elementValue(target.pid, entry.first));
            }
        }
        result["AXChildren"] = ok(CFValue(std::move(children)));
        result["AXWindows"] = ok(CFValue(CFValue::Array{}));
    } else if (target.isDockList) {
        CFValue::Array items;
        for (const auto& entry : dockItemElements(machine, tree)) {
            items.push_back(elementValue(target.pid, entry.first));
        }
        result["AXRole"] = ok(CFValue("AXList"));
        result["AXRoleDescription"] = ok(CFValue("list"));
        result["AXOrientation"] = ok(CFValue("AXHorizontalOrientation"));
        result["AXParent"] = ok(elementValue(target.pid, applicationElement));
        result["AXChildren"] = ok(CFValue(std::move(items)));
    } else if (const auto& item = target.dockItem) {
        result["AXRole"] = ok(CFValue("AXDockItem"));
        result["AXSubrole"] = ok(CFValue(item->subrole));
        result["AXRoleDescription"] = ok(CFValue("Dock item"));
        result["AXTitle"] = ok(CFValue(item->title));
        result["AXParent"] = ok(elementValue(target.pid, tree.dockList));
        if (item->url) {
            result["AXURL"] = ok(CFValueWithURL(*item->url));
        }
        result["AXStatusLabel"] = item->label ? ok(CFValue(*item->label)) : Read{kAXErrorNoValue, {}};
        if (item->running) {
            result["AXIsApplicationRunning"] = ok(CFValue(*item->running));
        }
    } else if (target.missionControlElement) {
        result = missionControlAttributes(machine, target);
    }
    return result;
}

std::vector<std::string> Machine::AccessibilityState::dockActions(const Target& target) {
    if (target.dockItem && target.dockItem->pid) {
        return {"AXPress"};
    }
    if (target.missionControlElement &&
        target.missionControlElement->kind == MissionControlElement::Kind::addButton) {
        return {"AXPress"};
    }
    return {};
}

AXError Machine::AccessibilityState::dockPerform(Machine& machine, const Target& target, const std::string&,
                                                 Outbox& outbox) {
    if (target.dockItem && target.dockItem->pid) {
        if (!machine.findProcessLocked(*target.dockItem->pid)) {
            return kAXErrorCannotComplete;
        }
        machine.pressDockItemLocked(*target.dockItem->pid, outbox);
        return kAXErrorSuccess;
    }
    // Otherwise the add-desktop button.
    DisplayID display = target.missionControlElement->display;
    if (machine.missionControlBehaviour_.disabledAddButtons.count(display)) {
        return kAXErrorCannotComplete;
    }
    machine.pressAddDesktopButtonLocked(display);
    return kAXErrorSuccess;
}

// MARK: - Mission Control

std::vector<std::pair<ElementID, Machine::AccessibilityState::MissionControlElement>>
Machine::AccessibilityState::missionControlElements(Machine& machine, Tree& tree) {
    using Kind = MissionControlElement::Kind;
    std::vector<std::pair<ElementID, MissionControlElement>> result;
    if (!machine.missionControlMode_) {
        return result;
    }
    if (tree.missionControlShowing != machine.missionControlShowings_) {
        tree.missionControlShowing = machine.missionControlShowings_;
        tree.missionControlIDs.clear();
    }
    auto add = [&](const std::string& key, MissionControlElement element) {
        auto entry = tree.missionControlIDs.try_emplace(key, 0);
        if (entry.second) {
            entry.first->second = tree.allocate();
        }
        result.emplace_back(entry.first->second, element);
    };
    if (machine.missionControlBehaviour_.groupsInContainer) {
        add("mc", MissionControlElement{Kind::container, 0, 0});
    }
    if (!machine.missionControlBehaviour_.displayGroupsAppear) {
        return result;
    }
    // One group per screen, the primary first.
    std::vector<const Display*> screens;
    auto primary = machine.primaryDisplayLocked();
    for (const auto& display : machine.displays_) {
        if (!display.mirrorOf) {
            screens.insert(display.id == primary ? screens.begin() : screens.end(), &display);
        }
    }
    for (const Display* display : screens) {
        auto id = std::to_string(display->id);
        add("display:" + id, MissionControlElement{Kind::display, display->id, 0});
        // Only a display with desktops of its own shows them (all on the primary when displays share them).
        if (machine.spaceOwnerLocked(display->id) != display->id) {
            continue;
        }
        add("spaces:" + id, MissionControlElement{Kind::spaces, display->id, 0});
        for (SpaceID space : display->spaces) {
            add("desktop:" + std::to_string(space), MissionControlElement{Kind::desktop, display->id, space});
        }
        add("add:" + id, MissionControlElement{Kind::addButton, display->id, 0});
    }
    return result;
}

Machine::AccessibilityState::Attributes Machine::AccessibilityState::missionControlAttributes(Machine& machine,
                                                                                             const Target& target) {
    using Kind = MissionControlElement::Kind;
    auto ok = [](CFValue value) { return Read{kAXErrorSuccess, std::move(value)}; };
    const auto& element = *target.missionControlElement;
    const auto& behaviour = machine.missionControlBehaviour_;
    auto all = missionControlElements(machine, *target.tree);
    auto idOf = [&](Kind kind, DisplayID display) -> ElementID {
        for (const auto& entry : all) {
            if (entry.second.kind == kind && (kind == Kind::container || entry.second.display == display)) {
                return entry.first;
            }
        }
        return applicationElement;
    };
    auto childrenOf = [&](auto isChild) {
        CFValue::Array children;
        for (const auto& entry : all) {
            if (isChild(entry.second)) {
                children.push_back(elementValue(target.pid, entry.first));
            }
        }
        return CFValue(std::move(children));
    };
    Attributes result;
    switch (element.kind) {
    case Kind::container:
        result["AXRole"] = ok(CFValue("AXGroup"));
        result["AXIdentifier"] = ok(CFValue("mc"));
        result["AXParent"] = ok(elementValue(target.pid, applicationElement));
        result["AXChildren"] = ok(childrenOf([](const MissionControlElement& child) { return child.kind == Kind::display; }));
        break;
    case Kind::display: {
        const auto& display = machine.displayLocked(element.display);
        result["AXRole"] = ok(CFValue("AXGroup"));
        result["AXIdentifier"] = ok(CFValue("mc.display"));
        if (!behaviour.groupsWithoutDisplayID.count(element.display)) {
            result["AXDisplayID"] = ok(CFValue(element.display));
        }
        // Accessibility's coordinates are the window server's: origin at the primary display's top-left corner.
        result["AXPosition"] = ok(CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &display.bounds.origin)));
        result["AXSize"] = ok(CFValueWithAXValue(AXValueCreate(kAXValueCGSizeType, &display.bounds.size)));
        result["AXParent"] = ok(elementValue(target.pid, idOf(Kind::container, 0)));
        result["AXChildren"] = ok(childrenOf([&](const MissionControlElement& child) {
            return child.kind == Kind::spaces && child.display == element.display;
        }));
        break;
    }
    case Kind::spaces:
        result["AXRole"] = ok(CFValue("AXList"));
        result["AXIdentifier"] = ok(CFValue("mc.spaces"));
        result["AXParent"] = ok(elementValue(target.pid, idOf(Kind::display, element.display)));
        result["AXChildren"] = ok(childrenOf([&](const MissionControlElement& child) {
            return (child.kind == Kind::desktop || child.kind == Kind::addButton) && child.display == element.display;
        }));
        break;
    case Kind::desktop: {
        const auto& space = machine.spaces_.at(element.space);
        std::string title;
        if (space.type == ordinarySpaceType) {
            int number = 0;
            for (SpaceID candidate : machine.displayLocked(element.display).spaces) {
                number += machine.spaces_.at(candidate).type == ordinarySpaceType ? 1 : 0;
                if (candidate == element.space) {
                    break;
                }
            }
            title = "Desktop " + std::to_string(number);
        } else if (space.fullScreenWindow && machine.windows_.count(*space.fullScreenWindow)) {
            title = machine.windows_.at(*space.fullScreenWindow).title;
        }
        result["AXRole"] = ok(CFValue("AXButton"));
        result["AXTitle"] = ok(CFValue(title));
        result["AXParent"] = ok(elementValue(target.pid, idOf(Kind::spaces, element.display)));
        break;
    }
    case Kind::addButton:
        result["AXRole"] = ok(CFValue("AXButton"));
        result["AXIdentifier"] = ok(CFValue("mc.spaces.add"));
        result["AXDescription"] = ok(CFValue("Add Desktop"));
        result["AXEnabled"] = ok(CFValue(!behaviour.disabledAddButtons.count(element.display)));
        result["AXParent"] = ok(elementValue(target.pid, idOf(Kind::spaces, element.display)));
        break;
    }
    return result;
}

} // namespace Simulator
