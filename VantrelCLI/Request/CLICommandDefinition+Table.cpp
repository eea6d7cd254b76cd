/*
 * Holds the command line's vocabulary as data: for each command its words, its operation, its help
 * line and the options and positional it takes. The table is built once, on first use, and then
 * only read. `forOperation` goes the other way, from an operation to its row, through an index of
 * pointers into that same table. A new command therefore needs both an enumerator of
 * `CLIOperation` and a row here.
 */
#include "VantrelCLI/Request/CLICommandDefinition.hpp"

namespace VantrelCLI {
namespace {

// Names the fields of a row by position, to keep the table compact. The two option lists have the
// same type, so swapping them still compiles: what is accepted comes first, what must be given
// second. Option names are written without leading dashes. A "?" at the end of `positional` marks
// one that may be left out, as in "mode?", where the command without a word reads the mode and
// with one sets it.
CLICommandDefinition row(std::string path, CLIOperation operation, std::string summary,
                         std::vector<std::string> options, std::vector<std::string> requiredOptions,
                         std::optional<std::string> positional) {
    CLICommandDefinition definition;
    definition.path = std::move(path);
    definition.operation = operation;
    definition.summary = std::move(summary);
    definition.options = std::move(options);
    definition.requiredOptions = std::move(requiredOptions);
    definition.positional = std::move(positional);
    return definition;
}

} // namespace

// The order is the help order, not the order of the operations.
const std::vector<CLICommandDefinition>& CLICommandDefinition::all() {
    // Each required option also appears among the row's accepted ones; keep it so when adding a
    // row. In "flow ratio", "around" and "value" are required and "axis" is merely accepted. A row
    // cannot express a choice between options: "flow apply" accepts "file" and "stdin" and
    // requires neither, so such a rule has to be enforced by whoever reads the arguments. No path
    // is the opening words of another path, so the words typed lead to one row at most; "flow
    // group" by itself is not a command.
    static const std::vector<CLICommandDefinition> table{
        row("status", CLIOperation::status, "Show app readiness and mode.", {}, {}, std::nullopt),
        row("capabilities", CLIOperation::capabilities, "Describe commands and current availability.",
            {"window"}, {}, std::nullopt),
        row("state", CLIOperation::state, "Capture observed window-management state.", {"desktop", "display"},
            {}, std::nullopt),
        row("windows", CLIOperation::windows, "List observed user windows.",
            {"desktop", "display", "app", "title-contains", "title-regex", "placement", "focused"}, {},
            std::nullopt),
        row("window", CLIOperation::window, "Inspect one window.", {}, {}, "window"),
        row("displays", CLIOperation::displays, "List connected displays.", {}, {}, std::nullopt),
        row("desktops", CLIOperation::desktops, "List system desktops.", {"display", "include-fullscreen"},
            {}, std::nullopt),
        row("mode", CLIOperation::mode, "Read or set flow, snap, or off.", {}, {}, "mode?"),
        row("focus", CLIOperation::focus, "Focus a window, prev/next/recent, or directional neighbor.",
            {"from", "direction", "desktop"}, {}, "window?"),
        row("desktop focus", CLIOperation::desktopFocus,
            "Focus a desktop, including an empty desktop; accepts current/prev/next/recent.", {"display"}, {},
            "desktop"),
        row("display focus", CLIOperation::displayFocus,
            "Focus a display's active desktop; accepts current/prev/next.", {}, {}, "display"),
        row("move", CLIOperation::move, "Move a window to a desktop or display.",
            {"desktop", "display", "follow"}, {}, "window"),
        row("resize", CLIOperation::resize,
            "Grow or shrink by configured steps, optionally along an axis or edge.",
            {"direction", "steps", "axis", "edge"}, {"direction"}, "window"),
        row("set-frame", CLIOperation::setFrame, "Set global window geometry without changing placement.",
            {"x", "y", "width", "height"}, {"x", "y", "width", "height"}, "window"),
        row("fill-screen", CLIOperation::fillScreen, "Set Fill Screen in the existing desktop.", {"enabled"},
            {"enabled"}, "window"),
        row("fullscreen", CLIOperation::fullscreen, "Set native macOS fullscreen.", {"enabled"}, {"enabled"},
            "window"),
        row("minimize", CLIOperation::minimize, "Minimize or restore a window.", {"enabled"}, {"enabled"},
            "window"),
        row("app-hide", CLIOperation::appHide, "Hide or unhide an observed window's application.",
            {"app", "enabled"}, {"enabled"}, "window?"),
        row("close", CLIOperation::close, "Close one window.", {}, {}, "window"),
        row("watch", CLIOperation::watch, "Stream observed state changes.", {"events", "desktop"}, {},
            std::nullopt),
        row("operation", CLIOperation::operation, "Inspect a request by UUID.", {}, {}, "operation?"),
        row("flow layout", CLIOperation::flowLayout, "Read Flow topology.", {"desktop"}, {"desktop"},
            std::nullopt),
        row("flow tile", CLIOperation::flowTile, "Tile selected windows.", {"windows"}, {"windows"},
            std::nullopt),
        row("flow float", CLIOperation::flowFloat, "Float selected windows.", {"windows"}, {"windows"},
            std::nullopt),
        row("flow pause", CLIOperation::flowPause, "Pause automatic Flow window management.", {}, {},
            std::nullopt),
        row("flow resume", CLIOperation::flowResume,
            "Resume Flow window management and reconcile live windows.", {}, {}, std::nullopt),
        row("flow arrange", CLIOperation::flowArrange, "Arrange selected Flow windows.",
            {"desktop", "windows", "all-eligible", "style"}, {}, std::nullopt),
        row("flow place", CLIOperation::flowPlace, "Insert a window or group beside a layout region.",
            {"target", "relative-to", "side"}, {"target", "relative-to", "side"}, std::nullopt),
        row("flow swap", CLIOperation::flowSwap, "Exchange two layout units.", {"first", "second"},
            {"first", "second"}, std::nullopt),
        row("flow balance", CLIOperation::flowBalance, "Balance layout space.", {"desktop"}, {"desktop"},
            std::nullopt),
        row("flow rotate", CLIOperation::flowRotate, "Rotate a desktop layout.", {"desktop", "direction"},
            {"desktop", "direction"}, std::nullopt),
        row("flow flip", CLIOperation::flowFlip, "Flip the enclosing split.", {"around"}, {"around"},
            std::nullopt),
        row("flow orient", CLIOperation::flowOrient, "Set the enclosing split orientation.",
            {"around", "orientation"}, {"around", "orientation"}, std::nullopt),
        row("flow ratio", CLIOperation::flowRatio, "Set the first child's fraction of an enclosing split.",
            {"around", "value", "axis"}, {"around", "value"}, std::nullopt),
        row("flow apply", CLIOperation::flowApply, "Apply a declarative Flow layout.", {"file", "stdin"}, {},
            std::nullopt),
        row("flow group list", CLIOperation::flowGroupList, "List Flow groups.", {"desktop"}, {},
            std::nullopt),
        row("flow group get", CLIOperation::flowGroupGet, "Inspect a Flow group.", {}, {}, "group"),
        row("flow group focus", CLIOperation::flowGroupFocus,
            "Focus the previous or next tab, wrapping in group order.", {"direction"}, {"direction"},
            "group"),
        row("flow group create", CLIOperation::flowGroupCreate, "Create a tabbed group.",
            {"windows", "active", "anchor"}, {"windows"}, std::nullopt),
        row("flow group add", CLIOperation::flowGroupAdd, "Add selected members.", {"windows"}, {"windows"},
            "group"),
        row("flow group remove", CLIOperation::flowGroupRemove, "Extract selected members.",
            {"windows", "placement"}, {"windows"}, "group"),
        row("flow group reorder", CLIOperation::flowGroupReorder, "Set the complete tab order.", {"windows"},
            {"windows"}, "group"),
        row("flow group dissolve", CLIOperation::flowGroupDissolve, "Restore individual placements.",
            {"placement"}, {}, "group"),
        row("flow group move", CLIOperation::flowGroupMove, "Move a complete group.",
            {"desktop", "display", "follow"}, {}, "group"),
        row("snap layout", CLIOperation::snapLayout, "Read Snap geometry.", {"desktop"}, {"desktop"},
            std::nullopt),
        row("snap arrange", CLIOperation::snapArrange, "Arrange windows once.",
            {"desktop", "windows", "all-eligible", "style"}, {}, std::nullopt),
        row("snap place", CLIOperation::snapPlace, "Split beside a window or screen edge.",
            {"window", "relative-to", "side", "edge"}, {"window"}, std::nullopt),
        row("snap set-floating", CLIOperation::snapSetFloating, "Set exclusion from snapping.",
            {"windows", "enabled"}, {"windows", "enabled"}, std::nullopt),
        row("snap apply", CLIOperation::snapApply, "Apply a declarative Snap arrangement.", {"file", "stdin"},
            {}, std::nullopt),
    };
    // The vector is const and lives until the program exits, so references and pointers to its
    // rows stay valid once handed out.
    return table;
}

// Returns a reference into the table, not a copy. The operation must be one of the enumerators,
// since its number is used as an array position without a check.
const CLICommandDefinition& CLICommandDefinition::forOperation(CLIOperation operation) {
    // Each operation has exactly one row.
    static const auto rowByOperation = [] {
        // One slot for each raw value of the enumeration, all null at first. This relies on the
        // enumerators being numbered from 0 without gaps; a gap would push the last ones past the
        // end of the array.
        std::array<const CLICommandDefinition*, RawValues<CLIOperation>::rawValues.size()> index{};
        // Calling `all()` here builds the table first if nobody has asked for it yet, so the order
        // in which the two functions are first called does not matter.
        for (const auto& definition : all()) {
            // If two rows shared an operation, the later one would silently replace the earlier in
            // the index, while both would still be in the table.
            index[static_cast<std::size_t>(definition.operation)] = &definition;
        }
        return index;
    }();
    // An operation without a row would leave a null pointer to be dereferenced here, so the row
    // has to be added along with the enumerator.
    return *rowByOperation[static_cast<std::size_t>(operation)];
}

} // namespace VantrelCLI
