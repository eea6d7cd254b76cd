#pragma once

#include "Utils/Glass/LiquidGlassStyle.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Workspace {

// The stage rail's settings as the host gives them.
struct WorkspaceStageConfiguration {
    // The screen the rail appears on: a display by its identifier, or the one under the mouse.
    struct ScreenSelection {
        enum class Kind { displayIdentifier, currentMouse };
        Kind kind = Kind::currentMouse;
        std::string displayIdentifier;

        static ScreenSelection display(std::string identifier) { return {Kind::displayIdentifier, std::move(identifier)}; }
        static ScreenSelection currentMouse() { return {}; }
        friend bool operator==(const ScreenSelection&, const ScreenSelection&) = default;
    };
    enum class Edge { left, right, top, bottom };

    bool isEnabled = true;
    bool isHidden = false;
    Utils::LiquidGlassStyle glassEffectStyle;
    ScreenSelection screen;
    // Seconds.
    double edgeHoverDwellDuration = 0;
    double edgeLeaveDismissDelay = 0;
    Edge edge = Edge::left;
    double gap = 0;

    // All eight fields; the delays and the gap numerically (a NaN equals nothing, −0 equals 0).
    friend bool operator==(const WorkspaceStageConfiguration&, const WorkspaceStageConfiguration&) = default;

    // MARK: Readers' clamps
    // The dwell and leave delays in nanoseconds: negative or NaN as 0, beyond the clock's range (infinity
    // included) as its largest duration.
    static std::int64_t delayNanoseconds(double seconds);
    // The gap as the rail uses it: negative or not finite as 0.
    static double usableGap(double gap);
};

// Each case is an object with the case's name as its only key: {"left": {}}, {"currentMouse": {}},
// {"displayIdentifier": {"_0": "…"}}. Keys that name no case are ignored; none or several fail.
void to_json(nlohmann::json& json, const WorkspaceStageConfiguration::ScreenSelection& selection);
void from_json(const nlohmann::json& json, WorkspaceStageConfiguration::ScreenSelection& selection);
void to_json(nlohmann::json& json, WorkspaceStageConfiguration::Edge edge);
void from_json(const nlohmann::json& json, WorkspaceStageConfiguration::Edge& edge);

} // namespace Workspace

template <> struct std::hash<Workspace::WorkspaceStageConfiguration::ScreenSelection> {
    std::size_t operator()(const Workspace::WorkspaceStageConfiguration::ScreenSelection& selection) const noexcept;
};

template <> struct std::hash<Workspace::WorkspaceStageConfiguration> {
    std::size_t operator()(const Workspace::WorkspaceStageConfiguration& configuration) const noexcept;
};
