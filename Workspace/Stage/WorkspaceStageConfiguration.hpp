#pragma once

#include "Utils/Glass/LiquidGlassStyle.hpp"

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

    friend bool operator==(const WorkspaceStageConfiguration&, const WorkspaceStageConfiguration&) = default;
};

} // namespace Workspace
