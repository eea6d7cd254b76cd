/*
 * Carries whatever a request's operation needs as one flat record, so that a single coding and
 * comparison serves all operations. References to windows, desktops, displays and groups are plain
 * text here and are resolved later against an observed state. The keys are wire names, not
 * command-line ones: the command table's "around" and "value", for example, have no key of that
 * name here.
 */
#pragma once

#include "VantrelCLI/Layout/CLILayoutSpec.hpp"
#include "VantrelCLI/Model/CLIAxis.hpp"
#include "VantrelCLI/Model/CLIDirection.hpp"
#include "VantrelCLI/Model/CLIMode.hpp"
#include "VantrelCLI/Model/CLIPlacement.hpp"
#include "VantrelCLI/Model/CLIRect.hpp"
#include "VantrelCLI/Model/CLIStyle.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VantrelCLI {

// The arguments of one request: every operation draws from this one bag. The model imposes no rule between
// fields; the command line and the validator do.
struct CLIArguments {
    std::optional<std::string> window;
    std::optional<std::string> from;
    // Empty when no windows are named; unlike the optional texts, a list has no separate state for
    // "not given".
    std::vector<std::string> windows;
    std::optional<std::string> desktop;
    std::optional<std::string> display;
    std::optional<std::string> group;
    std::optional<std::string> target;
    std::optional<std::string> relativeTo;
    std::optional<std::string> first;
    std::optional<std::string> second;
    std::optional<std::string> active;
    std::optional<std::string> anchor;
    std::optional<std::string> app;
    std::optional<std::string> titleContains;
    std::optional<std::string> titleRegex;
    std::optional<CLIPlacement> placement;
    std::optional<CLIMode> mode;
    std::optional<CLIDirection> side;
    std::optional<CLIDirection> edge;
    std::optional<CLIAxis> axis;
    std::optional<double> ratio;
    // Text, whereas `side` and `edge` are `CLIDirection`: the command table offers a "direction"
    // option to commands as different as "resize", "flow rotate" and "flow group focus".
    std::optional<std::string> direction;
    CLIStyle style = CLIStyle::auto_;
    std::optional<CLIStyle> orientation;
    // Optional so that an explicit false differs from no answer. The plain flags below cannot make
    // that distinction: false there also means not given.
    std::optional<bool> enabled;
    std::optional<CLIRect> frame;
    bool follow = false;
    bool allEligible = false;
    bool focused = false;
    bool includeFullscreen = false;
    bool activateDesktop = false;
    // A request that names no count means a single step.
    std::int64_t steps = 1;
    std::optional<CLILayoutSpec> spec;
    std::vector<std::string> events;
    std::optional<Foundation::UUID> operationId;

    // Pairs by position with the tuple in `codingFields`: "steps" is 32nd in both. Inserting a
    // name in one list only would shift all the later ones against their members.
    static constexpr std::array<std::string_view, 35> codingKeys{
        "window",          "from",      "windows",     "desktop",       "display",
        "group",           "target",    "relativeTo",  "first",         "second",
        "active",          "anchor",    "app",         "titleContains", "titleRegex",
        "placement",       "mode",      "side",        "edge",          "axis",
        "ratio",           "direction", "style",       "orientation",   "enabled",
        "frame",           "follow",    "allEligible", "focused",       "includeFullscreen",
        "activateDesktop", "steps",     "spec",        "events",        "operationId"};
    // `Self` may be const or not, so one list gives references for writing a record and for
    // filling it. They point into `self`, which must outlive the tuple.
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.window, self.from, self.windows, self.desktop, self.display, self.group,
                        self.target, self.relativeTo, self.first, self.second, self.active, self.anchor,
                        self.app, self.titleContains, self.titleRegex, self.placement, self.mode, self.side,
                        self.edge, self.axis, self.ratio, self.direction, self.style, self.orientation,
                        self.enabled, self.frame, self.follow, self.allEligible, self.focused,
                        self.includeFullscreen, self.activateDesktop, self.steps, self.spec, self.events,
                        self.operationId);
    }
    friend bool operator==(const CLIArguments& first, const CLIArguments& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
