#pragma once

#include "VantrelCLI/Model/CLIMode.hpp"
#include "VantrelCLI/Model/RawValueEnumeration.hpp"

#include <optional>

namespace VantrelCLI {

// The companion's operations. The declaration order is the position the classification masks are written
// over.
enum class CLIOperation {
    status,
    capabilities,
    state,
    windows,
    window,
    displays,
    desktops,
    mode,
    focus,
    move,
    resize,
    desktopFocus,
    displayFocus,
    setFrame,
    fillScreen,
    fullscreen,
    minimize,
    appHide,
    close,
    watch,
    operation,
    flowLayout,
    flowTile,
    flowFloat,
    flowPause,
    flowResume,
    flowArrange,
    flowPlace,
    flowSwap,
    flowBalance,
    flowRotate,
    flowFlip,
    flowOrient,
    flowApply,
    flowRatio,
    flowGroupFocus,
    flowGroupList,
    flowGroupGet,
    flowGroupCreate,
    flowGroupAdd,
    flowGroupRemove,
    flowGroupReorder,
    flowGroupDissolve,
    flowGroupMove,
    snapLayout,
    snapArrange,
    snapPlace,
    snapSetFloating,
    snapApply,
};

template <> struct RawValues<CLIOperation> {
    static constexpr std::string_view typeName = "CLIOperation";
    static constexpr std::array<std::string_view, 49> rawValues{"status",
                                                                "capabilities",
                                                                "state",
                                                                "windows",
                                                                "window",
                                                                "displays",
                                                                "desktops",
                                                                "mode",
                                                                "focus",
                                                                "move",
                                                                "resize",
                                                                "desktopFocus",
                                                                "displayFocus",
                                                                "setFrame",
                                                                "fillScreen",
                                                                "fullscreen",
                                                                "minimize",
                                                                "appHide",
                                                                "close",
                                                                "watch",
                                                                "operation",
                                                                "flowLayout",
                                                                "flowTile",
                                                                "flowFloat",
                                                                "flowPause",
                                                                "flowResume",
                                                                "flowArrange",
                                                                "flowPlace",
                                                                "flowSwap",
                                                                "flowBalance",
                                                                "flowRotate",
                                                                "flowFlip",
                                                                "flowOrient",
                                                                "flowApply",
                                                                "flowRatio",
                                                                "flowGroupFocus",
                                                                "flowGroupList",
                                                                "flowGroupGet",
                                                                "flowGroupCreate",
                                                                "flowGroupAdd",
                                                                "flowGroupRemove",
                                                                "flowGroupReorder",
                                                                "flowGroupDissolve",
                                                                "flowGroupMove",
                                                                "snapLayout",
                                                                "snapArrange",
                                                                "snapPlace",
                                                                "snapSetFloating",
                                                                "snapApply"};
    static constexpr bool caseIterable = true;
};

// The operations that only read. The mask covers positions 0 to 44 only, so the snap mutations after
// `snapLayout` are never read-only. `mode` counts as a mutation here whatever it carries.
bool isReadOnly(CLIOperation operation);
// `flow` or `snap` for the operations of a layout family, by the raw value's prefix.
std::optional<CLIMode> layoutMode(CLIOperation operation);
bool isFlowPauseOrResume(CLIOperation operation);
// The mutations a paused flow engine still accepts.
bool isAllowedWhileFlowPaused(CLIOperation operation);
// The operations that may take windows of other desktops into the layout of their target desktop.
bool allowsCrossDesktopParticipants(CLIOperation operation);

} // namespace VantrelCLI
