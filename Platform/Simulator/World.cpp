#include "Platform/Simulator/World.hpp"

#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef DESKLOOM_SIMULATOR_WORLDS_DIR
#define DESKLOOM_SIMULATOR_WORLDS_DIR "Platform/Simulator/worlds"
#endif

namespace Simulator {

namespace {

using nlohmann::json;

// The errors of a world file are told in its own terms: where the value is and what it must be.
[[noreturn]] void refuse(const std::string& what, const std::string& must) {
    throw MachineError("world: " + what + " must be " + must);
}

template <class T> const char* kindOf() {
    if constexpr (std::is_same_v<T, bool>) {
        return "true or false";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "text";
    } else if constexpr (std::is_floating_point_v<T>) {
        return "a number";
    } else {
        return "a whole number in range";
    }
}

// The value as exactly its type: a whole number that fits for an integer, any number for a real.
template <class T> std::optional<T> read(const json& value) {
    if constexpr (std::is_same_v<T, bool>) {
        if (value.is_boolean()) {
            return value.get<bool>();
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (value.is_string()) {
            return value.get<std::string>();
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        if (value.is_number()) {
            return static_cast<T>(value.get<double>());
        }
    } else if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (std::in_range<T>(number)) {
            return static_cast<T>(number);
        }
    } else if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (std::in_range<T>(number)) {
            return static_cast<T>(number);
        }
    }
    return std::nullopt;
}

template <class T> T required(const json& value, const std::string& what) {
    if (auto found = read<T>(value)) {
        return std::move(*found);
    }
    refuse(what, kindOf<T>());
}

const json* member(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::string memberName(const std::string& where, const char* key) { return where + " \"" + key + "\""; }

template <class T> std::optional<T> optionalValue(const json& object, const char* key, const std::string& where) {
    const json* found = member(object, key);
    if (!found) {
        return std::nullopt;
    }
    return required<T>(*found, memberName(where, key));
}

template <class T> T value(const json& object, const char* key, T fallback, const std::string& where) {
    return optionalValue<T>(object, key, where).value_or(std::move(fallback));
}

const json& object(const json& value, const std::string& what) {
    if (!value.is_object()) {
        refuse(what, "an object");
    }
    return value;
}

// A member that lists things: none when missing.
const json& list(const json& object, const char* key, const std::string& where) {
    static const json none = json::array();
    const json* found = member(object, key);
    if (!found) {
        return none;
    }
    if (!found->is_array()) {
        refuse(memberName(where, key), "a list");
    }
    return *found;
}

const json& requiredMember(const json& object, const char* key, const std::string& where) {
    const json* found = member(object, key);
    if (!found) {
        throw MachineError("world: " + where + " needs \"" + key + "\"");
    }
    return *found;
}

// A member the loader does not know would be dropped without a word (a misspelt "minimized" leaves the window
// open): every object of a world names only what the loader reads.
void refuseUnknownMembers(const json& object, std::initializer_list<const char*> known, const std::string& where) {
    for (const auto& item : object.items()) {
        if (std::find_if(known.begin(), known.end(), [&](const char* key) { return item.key() == key; }) ==
            known.end()) {
            throw MachineError("world: " + where + " has \"" + item.key() + "\", which a world does not describe");
        }
    }
}

// How a message names an entry: its place in its list (from 1) and, where it has one, its name or title.
std::string entryName(const char* kind, std::size_t index, const json& entry, const char* label) {
    std::string name = std::string(kind) + " " + std::to_string(index + 1);
    if (entry.is_object()) {
        auto found = entry.find(label);
        if (found != entry.end() && found->is_string()) {
            name += " (\"" + found->get<std::string>() + "\")";
        }
    }
    return name;
}

CGRect readFrame(const json& value, const std::string& what) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_array() || value[0].size() != 2 ||
        !value[1].is_array() || value[1].size() != 2) {
        refuse(what, "[[x, y], [width, height]]");
    }
    return CGRectMake(required<double>(value[0][0], what), required<double>(value[0][1], what),
                      required<double>(value[1][0], what), required<double>(value[1][1], what));
}

SpaceID desktopAt(Machine& machine, DisplayID display, int index, const std::string& what) {
    auto spaces = machine.spaces(display);
    if (index < 1 || static_cast<std::size_t>(index) > spaces.size()) {
        throw MachineError("world: " + what + " names desktop " + std::to_string(index) + " of display " +
                           std::to_string(display) + ", which has " + std::to_string(spaces.size()));
    }
    return spaces[static_cast<std::size_t>(index - 1)].id;
}

void loadDisplays(Machine& machine, const json& displays) {
    for (std::size_t index = 0; index < displays.size(); ++index) {
        const json& item = displays[index];
        const std::string where = entryName("display", index, item, "name");
        const json& entry = object(item, where);
        refuseUnknownMembers(entry,
                             {"id", "uuid", "name", "frame", "scale", "refreshRate", "menuBarHeight", "dockHeight",
                              "safeAreaTopInset", "builtin", "desktops", "currentDesktop"},
                             where);
        DisplaySpec spec;
        spec.id = optionalValue<DisplayID>(entry, "id", where);
        spec.uuid = optionalValue<std::string>(entry, "uuid", where);
        spec.name = value<std::string>(entry, "name", "Display", where);
        spec.bounds = readFrame(requiredMember(entry, "frame", where), memberName(where, "frame"));
        spec.mode.backingScaleFactor = value<double>(entry, "scale", 2, where);
        spec.mode.refreshRate = value<double>(entry, "refreshRate", 60, where);
        spec.menuBarHeight = value<double>(entry, "menuBarHeight", 24, where);
        spec.dockBottom = value<double>(entry, "dockHeight", 0, where);
        spec.safeAreaTopInset = value<double>(entry, "safeAreaTopInset", 0, where);
        spec.builtin = value<bool>(entry, "builtin", false, where);
        spec.spaceCount = 0;
        DisplayID id = machine.connectDisplay(spec);

        // The display came with one desktop; the world's list replaces it.
        auto initial = machine.spaces(id);
        std::vector<SpaceID> added;
        const json& desktops = list(entry, "desktops", where);
        for (std::size_t number = 0; number < desktops.size(); ++number) {
            const std::string desktopWhere = where + " " + entryName("desktop", number, desktops[number], "uuid");
            const json& desktop = object(desktops[number], desktopWhere);
            refuseUnknownMembers(desktop, {"type", "uuid", "id64"}, desktopWhere);
            SpaceSpec space;
            space.type = value<std::int64_t>(desktop, "type", ordinarySpaceType, desktopWhere);
            space.uuid = optionalValue<std::string>(desktop, "uuid", desktopWhere);
            space.id = optionalValue<SpaceID>(desktop, "id64", desktopWhere);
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
        if (auto current = optionalValue<int>(entry, "currentDesktop", where)) {
            machine.showSpace(desktopAt(machine, id, *current, memberName(where, "currentDesktop")));
        }
    }
}

// A window's "document": a path on the machine's startup disk, made there (a folder when it ends in "/", else an
// empty file), as the file URL its window shows.
std::string documentOnStartupDisk(Machine& machine, const std::string& path, const std::string& where) {
    auto relative = std::filesystem::path(path).lexically_normal();
    if (path.empty() || relative.is_absolute() || *relative.begin() == "..") {
        throw MachineError("world: " + where + " is no path on the startup disk: \"" + path + "\"");
    }
    bool folder = path.back() == '/';
    auto location = std::filesystem::path(machine.root().path()) / relative;
    std::error_code failure;
    std::filesystem::create_directories(folder ? location : location.parent_path(), failure);
    if (!folder && !failure && !std::filesystem::exists(location)) {
        Foundation::writeFileAtomically(location.string(), {}, true);
    }
    if (failure) {
        throw MachineError("world: " + where + " cannot be made: " + failure.message());
    }
    return Foundation::URL::fileURLWithPath(location.string(), folder).standardized().absoluteString();
}

WindowSpec readWindow(Machine& machine, const json& item, const std::string& where) {
    const json& entry = object(item, where);
    refuseUnknownMembers(entry,
                         {"title", "frame", "level", "alpha", "minimized", "allDesktops", "display", "desktop", "document"},
                         where);
    WindowSpec window;
    window.title = value<std::string>(entry, "title", "", where);
    window.bounds = readFrame(requiredMember(entry, "frame", where), memberName(where, "frame"));
    window.level = value<CGWindowLevel>(entry, "level", kCGNormalWindowLevel, where);
    window.alpha = value<double>(entry, "alpha", 1, where);
    window.minimized = value<bool>(entry, "minimized", false, where);
    window.onAllSpaces = value<bool>(entry, "allDesktops", false, where);
    window.atBack = true;
    if (auto document = optionalValue<std::string>(entry, "document", where)) {
        window.document = documentOnStartupDisk(machine, *document, memberName(where, "document"));
    }
    auto display = optionalValue<DisplayID>(entry, "display", where);
    if (display && !machine.display(*display)) {
        throw MachineError("world: " + where + " names display " + std::to_string(*display) +
                           ", which the world does not have");
    }
    if (auto desktop = optionalValue<int>(entry, "desktop", where)) {
        if (!display) {
            display = machine.primaryDisplay();
            if (!display) {
                throw MachineError("world: " + where + " names a desktop but there is no display");
            }
        }
        window.space = desktopAt(machine, *display, *desktop, where);
    } else if (display && !window.onAllSpaces) {
        window.space = machine.currentSpace(*display);
    }
    return window;
}

// An application's "accessibility" object: how it answers Accessibility (a slow or hung application, one that
// clamps its window sizes, how long its transitions take).
AccessibilityBehaviour readAccessibilityBehaviour(const json& item, const std::string& where) {
    const json& entry = object(item, where);
    refuseUnknownMembers(entry,
                         {"responseTime", "hung", "minimumWindowSize", "maximumWindowSize", "keepsWindowsOnScreen",
                          "minimizeDuration", "fullScreenDuration"},
                         where);
    AccessibilityBehaviour behaviour;
    behaviour.responseTime = Concurrency::seconds(value<double>(entry, "responseTime", 0, where));
    behaviour.hung = value<bool>(entry, "hung", false, where);
    auto readSize = [&](const char* key) -> std::optional<CGSize> {
        const json* found = member(entry, key);
        if (!found) {
            return std::nullopt;
        }
        std::string what = memberName(where, key);
        if (!found->is_array() || found->size() != 2) {
            refuse(what, "[width, height]");
        }
        return CGSizeMake(required<double>((*found)[0], what), required<double>((*found)[1], what));
    };
    behaviour.minimumWindowSize = readSize("minimumWindowSize");
    behaviour.maximumWindowSize = readSize("maximumWindowSize");
    behaviour.keepsWindowsOnScreen = value<bool>(entry, "keepsWindowsOnScreen", false, where);
    if (auto duration = optionalValue<double>(entry, "minimizeDuration", where)) {
        behaviour.minimizeDuration = Concurrency::seconds(*duration);
    }
    if (auto duration = optionalValue<double>(entry, "fullScreenDuration", where)) {
        behaviour.fullScreenDuration = Concurrency::seconds(*duration);
    }
    return behaviour;
}

} // namespace

void World::load(Machine& machine, const Foundation::URL& file) {
    Foundation::Data text;
    try {
        text = Foundation::readWholeFile(file.path());
    } catch (const Foundation::Error&) {
        throw MachineError("world: cannot read " + file.path());
    }
    json world;
    try {
        // The reader every stored file goes through: it builds the value without recursion and refuses deep
        // nesting, which the loader below could not walk.
        world = Foundation::JSONDecoder::parse(text.view());
    } catch (const Foundation::DecodingError&) {
        throw MachineError("world: " + file.path() +
                           " is not a JSON document: it is malformed, cut short, or nested too deep");
    }
    load(machine, world);
}

void World::load(Machine& machine, const json& world) {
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
        refuseUnknownMembers(world, {"settings", "displays", "applications", "frontmost"}, "the world");
        auto settings = machine.settings();
        if (const json* found = member(world, "settings")) {
            const std::string where = "\"settings\"";
            object(*found, where);
            refuseUnknownMembers(
                *found, {"displaysHaveSeparateSpaces", "screenCaptureAllowed", "appearance", "automation"}, where);
            settings.displaysHaveSeparateSpaces =
                value<bool>(*found, "displaysHaveSeparateSpaces", settings.displaysHaveSeparateSpaces, where);
            settings.screenCaptureAllowed =
                value<bool>(*found, "screenCaptureAllowed", settings.screenCaptureAllowed, where);
            if (const json* appearance = member(*found, "appearance")) {
                if (*appearance != "light" && *appearance != "dark") {
                    throw MachineError("world: settings.appearance must be \"light\" or \"dark\"");
                }
                machine.setAppearance(*appearance == "dark" ? Machine::Appearance::dark : Machine::Appearance::light);
            }
            // The Automation decisions already taken, per target application: "granted" or "denied".
            if (const json* automation = member(*found, "automation")) {
                object(*automation, "settings.automation");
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
        loadDisplays(machine, list(world, "displays", "the world"));

        std::vector<std::pair<PID, bool>> hidden;
        std::set<std::string> described;
        const json& applications = list(world, "applications", "the world");
        for (std::size_t index = 0; index < applications.size(); ++index) {
            const std::string where = entryName("application", index, applications[index], "name");
            const json& entry = object(applications[index], where);
            refuseUnknownMembers(entry,
                                 {"bundleIdentifier", "name", "executable", "category", "launchDuration", "accessory",
                                  "windows", "newWindow", "running", "hidden", "accessibility"},
                                 where);
            ApplicationSpec spec;
            spec.bundleIdentifier = value<std::string>(entry, "bundleIdentifier", "", where);
            spec.name = required<std::string>(requiredMember(entry, "name", where), memberName(where, "name"));
            spec.executableName = value<std::string>(entry, "executable", "", where);
            spec.category = optionalValue<std::string>(entry, "category", where);
            spec.launchDuration = value<double>(entry, "launchDuration", 0.5, where);
            if (value<bool>(entry, "accessory", false, where)) {
                spec.activationPolicy = ActivationPolicy::accessory;
            }
            // A second entry would replace the first one's bundle while its process, already running, kept the
            // first one's windows: the second's would never open.
            if (!spec.bundleIdentifier.empty() && !described.insert(spec.bundleIdentifier).second) {
                throw MachineError("world: " + where + " describes " + spec.bundleIdentifier +
                                   " again; one entry lists all of an application's windows");
            }
            const json& windows = list(entry, "windows", where);
            for (std::size_t number = 0; number < windows.size(); ++number) {
                spec.windows.push_back(
                    readWindow(machine, windows[number], where + " " + entryName("window", number, windows[number], "title")));
            }
            if (const json* found = member(entry, "newWindow")) {
                spec.newWindow = readWindow(machine, *found, memberName(where, "newWindow"));
            }
            // An application the Mac has of its own (Finder) is the same bundle: the world's description replaces
            // the system's, and when it already runs, the world's windows open in the running process.
            std::optional<PID> running;
            if (auto existing = spec.bundleIdentifier.empty() ? std::nullopt
                                                              : machine.applicationURL(spec.bundleIdentifier)) {
                auto root = std::filesystem::path(machine.root().path());
                auto bundle = std::filesystem::path(existing->path());
                if (bundle.filename().empty()) {
                    bundle = bundle.parent_path();
                }
                spec.folder = bundle.parent_path().lexically_relative(root).string();
                if (bundle.stem().string() != spec.name) {
                    throw MachineError("world: " + where + " is " + spec.bundleIdentifier + ", which this Mac has as \"" +
                                       bundle.stem().string() + "\"");
                }
                running = machine.processForBundleIdentifier(spec.bundleIdentifier);
                // Its commands stay the Mac's: a description without a New Window keeps the one it has.
                if (!spec.newWindow) {
                    spec.newWindow = machine.newWindowOf(spec.bundleIdentifier);
                }
            }
            machine.installApplication(spec);
            if (value<bool>(entry, "running", true, where)) {
                if (spec.bundleIdentifier.empty()) {
                    throw MachineError("world: " + where + " runs but has no \"bundleIdentifier\"");
                }
                PID pid;
                if (running) {
                    pid = *running;
                    for (const auto& window : spec.windows) {
                        machine.createWindow(pid, window);
                    }
                } else {
                    pid = machine.launchApplicationNow(spec.bundleIdentifier);
                }
                hidden.emplace_back(pid, value<bool>(entry, "hidden", false, where));
                if (const json* found = member(entry, "accessibility")) {
                    machine.setAccessibilityBehaviour(pid, readAccessibilityBehaviour(*found, memberName(where, "accessibility")));
                }
            }
        }
        std::optional<PID> frontmost;
        if (auto name = optionalValue<std::string>(world, "frontmost", "the world")) {
            frontmost = machine.processForBundleIdentifier(*name);
            if (!frontmost) {
                throw MachineError("world: the frontmost application " + *name + " is not running");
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
    } catch (const nlohmann::json::exception&) {
        // Every read above checks its value first; this is the last guard, without the JSON library's words.
        throw MachineError("world: a value is not of the kind its place needs");
    }
}

Foundation::URL World::defaultWorldURL() {
    return Foundation::URL::fileURLWithPath(std::string(DESKLOOM_SIMULATOR_WORLDS_DIR) + "/default.json", false);
}

} // namespace Simulator
