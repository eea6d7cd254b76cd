#pragma once

#include "Deskloom/tests/DeskloomAppDriving.hpp"

#include <cmath>
#include <iomanip>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

// What a person reads off the simulated Mac's screens after a restore: where each application window is, how many
// each application shows, what Deskloom tells.
namespace DeskloomAppDriving {

// The Mac of three displays (eleven desktops) with several windows per application, some minimised.
inline std::string threeDisplaysWorld() {
    return std::string(CoreSupport::BuildPaths::simulatorWorldsFolder()) + "/three-displays.json";
}

// The name the create panel proposes for a workspace of all its desktops.
constexpr const char* threeDisplaysProfile = "Browsing & Development";

// Where an application's window is, as the scenarios compare it: its display, its desktop's place among the
// display's desktops (desktops made again get new numbers) and its frame.
struct Placement {
    int display = 0;
    int desktop = -1;
    double x = 0, y = 0, width = 0, height = 0;
    bool minimized = false;
    friend bool operator==(const Placement&, const Placement&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Placement& placement) {
        return out << "display " << placement.display << " desktop " << placement.desktop << " frame (" << placement.x
                   << ", " << placement.y << ", " << placement.width << " x " << placement.height << ")"
                   << (placement.minimized ? " minimised" : "");
    }
};

// A window as a person checks it after a restore: where it is and whether it is minimised.
struct Place {
    Placement placement;
    bool minimized = false;
    friend bool operator==(const Place&, const Place&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Place& place) {
        return out << std::setprecision(17) << place.placement << (place.minimized ? " minimised" : "");
    }
};

// An application's window of the window list: not the system's own, not Deskloom's, at the normal level or
// floating (a note kept on top).
inline bool isApplicationWindow(const nlohmann::json& window) {
    auto bundle = window.value("bundle", std::string());
    auto level = window.value("level", 0);
    return !bundle.empty() && bundle != "com.apple.dock" && bundle.rfind("com.quorvane.", 0) != 0 &&
           (level == 0 || level == 3);
}

// Every application window of the world by title (the system's own windows and Deskloom's are left out).
inline std::map<std::string, Place> worldPlaces(const MachineClient& machine) {
    std::map<int, std::pair<int, int>> desktops;
    for (const auto& desktop : machine.read("desktops")) {
        desktops[desktop.at("id").get<int>()] = {desktop.at("display").get<int>(), desktop.at("index").get<int>()};
    }
    std::map<std::string, Place> result;
    for (const auto& window : machine.read("windows")) {
        if (!isApplicationWindow(window)) {
            continue;
        }
        Place place;
        const auto& on = window.at("desktops");
        if (!on.empty() && desktops.count(on.front().get<int>())) {
            std::tie(place.placement.display, place.placement.desktop) = desktops[on.front().get<int>()];
        }
        // To a hundredth of a point: what a person could ever tell apart.
        const auto& frame = window.at("frame");
        auto point = [&](const char* key) { return std::round(frame.at(key).get<double>() * 100) / 100; };
        place.placement.x = point("x");
        place.placement.y = point("y");
        place.placement.width = point("width");
        place.placement.height = point("height");
        place.minimized = window.value("minimized", false);
        result[window.at("title").get<std::string>()] = place;
    }
    return result;
}

// How many windows each application shows, by bundle identifier: a window opened beside one that was there counts.
inline std::map<std::string, int> windowCounts(const MachineClient& machine) {
    std::map<std::string, int> counts;
    for (const auto& window : machine.read("windows")) {
        if (isApplicationWindow(window)) {
            ++counts[window.value("bundle", std::string())];
        }
    }
    return counts;
}

inline std::map<std::string, std::string> windowBundles(const MachineClient& machine) {
    std::map<std::string, std::string> bundles;
    for (const auto& window : machine.read("windows")) {
        bundles[window.value("title", std::string())] = window.value("bundle", std::string());
    }
    return bundles;
}

inline std::map<std::string, int> windowNumbers(const MachineClient& machine) {
    std::map<std::string, int> ids;
    for (const auto& window : machine.read("windows")) {
        ids[window.value("title", std::string())] = window.at("id").get<int>();
    }
    return ids;
}

// Every text Deskloom shows, joined: what a person reads on the screens.
inline std::string shownTexts(const MachineClient& machine) {
    std::string texts;
    for (const auto& element : machine.find("*", "*")) {
        texts += element.value("title", std::string()) + "\n";
        if (element.contains("value") && element.at("value").is_string()) {
            texts += element.at("value").get<std::string>() + "\n";
        }
    }
    return texts;
}

// A restore just started shows its outcome: it has ended once the overlay went (nothing to tell, false) or asks
// to be closed (something to tell, true); nothing when it showed no outcome or never ended, watched in steps of
// machine time.
inline std::optional<bool> restoreOutcomeTold(const MachineClient& machine, int host) {
    bool came = false;
    for (int step = 0; step < 1200; ++step) {
        machine.pass(0.1);
        bool shown = overlayShown(machine, host);
        came = came || shown;
        if (came && !shown) {
            return false;
        }
        if (came && !machine.find("AXButton", "Close").empty()) {
            return true;
        }
    }
    return std::nullopt;
}

} // namespace DeskloomAppDriving
