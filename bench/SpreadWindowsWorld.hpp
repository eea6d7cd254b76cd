/*
 * Builds the JSON description of a simulated multi-display desktop from a few counts and prefixes.
 * The identifier methods are used both while the JSON is built and by callers looking up its
 * displays, desktops and applications afterwards, so the two sides agree. Nothing is cached or
 * changed: each call works from the fields alone.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace BenchmarkRun {

// A world of many applications whose windows are spread over displays side by side (1920 × 1200 each) and their
// desktops in turn, every window 640 × 420 at a place of its own. Names start with `prefix`: desktops
// "<prefix>-<display>-<desktop>", displays "<prefix>-DISPLAY-<display>", applications "<bundlePrefix><n>".
struct SpreadWindowsWorld {
    // Callers fill the fields by position, so reordering them can swap two strings or two counts
    // and still compile.
    std::string prefix;
    std::string bundlePrefix;
    std::string namePrefix;
    int applicationCount = 0;
    int windowsPerApplication = 0;
    int displayCount = 0;
    int desktopsPerDisplay = 0;

    // Displays and desktops count from 1, applications from 0.
    std::string desktopUUID(int display, int desktop) const {
        return prefix + "-" + std::to_string(display) + "-" + std::to_string(desktop);
    }
    std::string displayUUID(int display) const { return prefix + "-DISPLAY-" + std::to_string(display); }
    std::string bundleIdentifier(int application) const { return bundlePrefix + std::to_string(application); }

    nlohmann::json json() const {
        nlohmann::json displays = nlohmann::json::array();
        for (int display = 1; display <= displayCount; ++display) {
            nlohmann::json desktops = nlohmann::json::array();
            for (int desktop = 1; desktop <= desktopsPerDisplay; ++desktop) {
                desktops.push_back({{"uuid", desktopUUID(display, desktop)}});
            }
            displays.push_back({{"id", display},
                                {"uuid", displayUUID(display)},
                                {"frame", {{1920 * (display - 1), 0}, {1920, 1200}}},
                                {"menuBarHeight", 24},
                                {"desktops", desktops}});
        }
        nlohmann::json applications = nlohmann::json::array();
        for (int application = 0; application < applicationCount; ++application) {
            nlohmann::json windows = nlohmann::json::array();
            for (int index = 0; index < windowsPerApplication; ++index) {
                // Numbers the windows across all applications; the display changes with each
                // window, the desktop after each full round of displays. With 15 windows per
                // application and 3 × 3 desktops, application 1's window 4 has spread 19: display
                // 2, desktop 1. Both divisors must be above zero once there are windows.
                int spread = application * windowsPerApplication + index;
                int display = 1 + spread % displayCount;
                // That window lands at x = 1920 + 20 + 120 = 2060, y = 65. Frames stay inside
                // their display up to 43 windows per application and 30 applications.
                double x = 1920 * (display - 1) + 20 + 30 * index;
                double y = 40 + 25 * application;
                windows.push_back({{"title", "Window " + std::to_string(index)},
                                   {"frame", {{x, y}, {640, 420}}},
                                   {"display", display},
                                   {"desktop", 1 + (spread / displayCount) % desktopsPerDisplay}});
            }
            applications.push_back({{"bundleIdentifier", bundleIdentifier(application)},
                                    {"name", namePrefix + std::to_string(application)},
                                    {"windows", windows}});
        }
        return {{"displays", displays}, {"applications", applications}};
    }
};

} // namespace BenchmarkRun
