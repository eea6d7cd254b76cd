#include "Platform/Simulator/World.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <fstream>
#include <sstream>

#ifndef DESKLOOM_SIMULATOR_WORLDS_DIR
#define DESKLOOM_SIMULATOR_WORLDS_DIR "Platform/Simulator/worlds"
#endif

namespace Simulator {

namespace {

CGRect readFrame(const nlohmann::json& json, const std::string& what) {
    if (!json.is_array() || json.size() != 2 || !json[0].is_array() || json[0].size() != 2 || !json[1].is_array() ||
        json[1].size() != 2) {
        throw MachineError("world: " + what + " must be [[x, y], [width, height]]");
    }
    return CGRectMake(json[0][0].get<double>(), json[0][1].get<double>(), json[1][0].get<double>(),
                      json[1][1].get<double>());
}

template <class T> T value(const nlohmann::json& object, const char* key, T fallback) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? fallback : found->get<T>();
}

SpaceID desktopAt(Machine& machine, DisplayID display, int index, const std::string& what) {
    auto spaces = machine.spaces(display);
    if (index < 1 || static_cast<std::size_t>(index) > spaces.size()) {
        throw MachineError("world: " + what + " names desktop " + std::to_string(index) + " of display " +
                           std::to_string(display) + ", which has " + std::to_string(spaces.size()));
    }
    return spaces[static_cast<std::size_t>(index - 1)].id;
}

void loadDisplays(Machine& machine, const nlohmann::json& displays) {
    for (const auto& entry : displays) {
        DisplaySpec spec;
        if (entry.contains("id")) {
            spec.id = entry["id"].get<DisplayID>();
        }
        if (entry.contains("uuid")) {
            spec.uuid = entry["uuid"].get<std::string>();
        }
        spec.name = value<std::string>(entry, "name", "Display");
        spec.bounds = readFrame(entry.at("frame"), "a display's \"frame\"");
        spec.mode.backingScaleFactor = value<double>(entry, "scale", 2);
        spec.mode.refreshRate = value<double>(entry, "refreshRate", 60);
        spec.menuBarHeight = value<double>(entry, "menuBarHeight", 24);
        spec.dockBottom = value<double>(entry, "dockHeight", 0);
        spec.safeAreaTopInset = value<double>(entry, "safeAreaTopInset", 0);
        spec.builtin = value<bool>(entry, "builtin", false);
        spec.spaceCount = 0;
        DisplayID id = machine.connectDisplay(spec);

        // The display came with one desktop; the world's list replaces it.
        auto initial = machine.spaces(id);
        std::vector<SpaceID> added;
        for (const auto& desktop : entry.value("desktops", nlohmann::json::array())) {
            SpaceSpec space;
            space.type = value<std::int64_t>(desktop, "type", ordinarySpaceType);
            if (desktop.contains("uuid")) {
                space.uuid = desktop["uuid"].get<std::string>();
            }
            if (desktop.contains("id64")) {
                space.id = desktop["id64"].get<SpaceID>();
            }
            added.push_back(machine.addSpace(id, space));
        }
        if (!added.empty()) {
            bool ordinaryLeft = false;
            for (SpaceID space : added) {
                ordinaryLeft = ordinaryLeft || machine.space(space)->type == ordinarySpaceType;
            }
            if (!ordinaryLeft) {
                throw MachineError("world: display " + std::to_string(id) + " has no ordinary desktop");
            }
            // The list's first ordinary desktop is shown while the initial one goes.
            for (SpaceID space : added) {
                if (machine.space(space)->type == ordinarySpaceType) {
                    machine.showSpace(space);
                    break;
                }
            }
            for (const auto& space : initial) {
                machine.removeSpace(space.id);
            }
        }
        if (entry.contains("currentDesktop")) {
            machine.showSpace(desktopAt(machine, id, entry["currentDesktop"].get<int>(), "\"currentDesktop\""));
        }
    }
}

WindowSpec readWindow(Machine& machine, const nlohmann::json& entry) {
    WindowSpec window;
    window.title = value<std::string>(entry, "title", "");
    window.bounds = readFrame(entry.at("frame"), "a window's \"frame\"");
    window.level = value<CGWindowLevel>(entry, "level", kCGNormalWindowLevel);
    window.alpha = value<double>(entry, "alpha", 1);
    window.minimized = value<bool>(entry, "minimized", false);
    window.onAllSpaces = value<bool>(entry, "allDesktops", false);
    window.atBack = true;
    if (entry.contains("desktop")) {
        DisplayID display;
        if (entry.contains("display")) {
            display = entry["display"].get<DisplayID>();
        } else {
            auto primary = machine.primaryDisplay();
            if (!primary) {
                throw MachineError("world: a window names a desktop but there is no display");
            }
            display = *primary;
        }
        window.space = desktopAt(machine, display, entry["desktop"].get<int>(), "a window's \"desktop\"");
    } else if (entry.contains("display") && !window.onAllSpaces) {
        window.space = machine.currentSpace(entry["display"].get<DisplayID>());
    }
    return window;
}

// An application's "accessibility" object: how it answers Accessibility (a slow or hung application, one that
// clamps its window sizes, how long its transitions take).
AccessibilityBehaviour readAccessibilityBehaviour(const nlohmann::json& entry) {
    AccessibilityBehaviour behaviour;
    behaviour.responseTime = Concurrency::seconds(value<double>(entry, "responseTime", 0));
    behaviour.hung = value<bool>(entry, "hung", false);
    auto readSize = [&](const char* key) -> std::optional<CGSize> {
        auto found = entry.find(key);
        if (found == entry.end() || found->is_null()) {
            return std::nullopt;
        }
        if (!found->is_array() || found->size() != 2) {
            throw MachineError(std::string("world: \"") + key + "\" must be [width, height]");
        }
        return CGSizeMake((*found)[0].get<double>(), (*found)[1].get<double>());
    };
    behaviour.minimumWindowSize = readSize("minimumWindowSize");
    behaviour.maximumWindowSize = readSize("maximumWindowSize");
    behaviour.keepsWindowsOnScreen = value<bool>(entry, "keepsWindowsOnScreen", false);
    if (entry.contains("minimizeDuration")) {
        behaviour.minimizeDuration = Concurrency::seconds(entry["minimizeDuration"].get<double>());
    }
    if (entry.contains("fullScreenDuration")) {
        behaviour.fullScreenDuration = Concurrency::seconds(entry["fullScreenDuration"].get<double>());
    }
    return behaviour;
}

} // namespace

void World::load(Machine& machine, const Foundation::URL& file) {
    std::ifstream stream(file.path());
    if (!stream) {
        throw MachineError("world: cannot read " + file.path());
    }
    std::stringstream text;
    text << stream.rdbuf();
    nlohmann::json world;
    try {
        world = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& error) {
        throw MachineError("world: " + file.path() + " is not JSON: " + error.what());
    }
    load(machine, world);
}

void World::load(Machine& machine, const nlohmann::json& world) {
    // Nothing observes a machine that is being set up.
    machine.setNotificationsSuppressed(true);
    struct Resume {
        Machine& machine;
        ~Resume() { machine.setNotificationsSuppressed(false); }
    } resume{machine};
    try {
        if (!world.is_object()) {
            throw MachineError("world: the top level must be an object");
        }
        auto settings = machine.settings();
        if (auto found = world.find("settings"); found != world.end()) {
            settings.displaysHaveSeparateSpaces =
                value<bool>(*found, "displaysHaveSeparateSpaces", settings.displaysHaveSeparateSpaces);
            settings.screenCaptureAllowed = value<bool>(*found, "screenCaptureAllowed", settings.screenCaptureAllowed);
            // The Automation decisions already taken, per target application: "granted" or "denied".
            if (auto automation = found->find("automation"); automation != found->end()) {
                if (!automation->is_object()) {
                    throw MachineError("world: settings.automation must be an object");
                }
                for (const auto& [target, decision] : automation->items()) {
                    if (decision != "granted" && decision != "denied") {
                        throw MachineError("world: settings.automation." + target + " must be \"granted\" or \"denied\"");
                    }
                    machine.automation().setPermission(target, decision == "granted" ? AutomationPermission::granted
                                                                                     : AutomationPermission::denied);
                }
            }
        }
        machine.setSettings(settings);
        loadDisplays(machine, world.value("displays", nlohmann::json::array()));

        std::vector<std::pair<PID, bool>> hidden;
        for (const auto& entry : world.value("applications", nlohmann::json::array())) {
            ApplicationSpec spec;
            spec.bundleIdentifier = value<std::string>(entry, "bundleIdentifier", "");
            spec.name = entry.at("name").get<std::string>();
            spec.executableName = value<std::string>(entry, "executable", "");
            if (entry.contains("category")) {
                spec.category = entry["category"].get<std::string>();
            }
            spec.launchDuration = value<double>(entry, "launchDuration", 0.5);
            if (value<bool>(entry, "accessory", false)) {
                spec.activationPolicy = ActivationPolicy::accessory;
            }
            for (const auto& window : entry.value("windows", nlohmann::json::array())) {
                spec.windows.push_back(readWindow(machine, window));
            }
            if (auto found = entry.find("newWindow"); found != entry.end() && !found->is_null()) {
                spec.newWindow = readWindow(machine, *found);
            }
            machine.installApplication(spec);
            if (value<bool>(entry, "running", true)) {
                if (spec.bundleIdentifier.empty()) {
                    throw MachineError("world: a running application needs a \"bundleIdentifier\"");
                }
                PID pid = machine.launchApplicationNow(spec.bundleIdentifier);
                hidden.emplace_back(pid, value<bool>(entry, "hidden", false));
                if (auto found = entry.find("accessibility"); found != entry.end() && !found->is_null()) {
                    machine.setAccessibilityBehaviour(pid, readAccessibilityBehaviour(*found));
                }
            }
        }
        std::optional<PID> frontmost;
        if (auto found = world.find("frontmost"); found != world.end()) {
            frontmost = machine.processForBundleIdentifier(found->get<std::string>());
            if (!frontmost) {
                throw MachineError("world: the frontmost application " + found->get<std::string>() + " is not running");
            }
        } else {
            for (const auto& window : machine.windowsFrontToBack()) {
                if (window.level == kCGNormalWindowLevel && machine.process(window.owner)->isApplication) {
                    frontmost = window.owner;
                    break;
                }
            }
        }
        if (frontmost) {
            machine.activateApplication(*frontmost);
        }
        for (const auto& entry : hidden) {
            if (entry.second) {
                machine.hideApplication(entry.first);
            }
        }
    } catch (const nlohmann::json::exception& error) {
        throw MachineError(std::string("world: ") + error.what());
    }
}

Foundation::URL World::defaultWorldURL() {
    return Foundation::URL::fileURLWithPath(std::string(DESKLOOM_SIMULATOR_WORLDS_DIR) + "/default.json", false);
}

} // namespace Simulator
