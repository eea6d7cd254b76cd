/*
 * Turns the selectors of a request into identifiers and gathers the windows, desktop and group the
 * command acts on. The work is done on one copy of the arguments, rewritten in place while a
 * `SelectorScope` refers to that same copy, so each step sees what the earlier ones settled.
 * Display and desktop come first, then the group, the windows and the layout units; the candidate
 * list and the final desktop follow from those. Much of this uses pointers into the state, so the
 * state is handed to the command last of all.
 */
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "VantrelCLI/Model/WireCoding.hpp"

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace VantrelCLI {
namespace {

// Lives as long as the program, so that `resolveWindow` can bind a reference either to it or to
// the desktop argument without a copy. It must stay const, like the argument it is paired with.
const std::optional<std::string> noDesktop;

// Points into `state.groups`, null when nothing matches; the pointer is good only while that state
// keeps its groups.
const CLIGroup* groupWithId(const CLIState& state, std::string_view id) {
    auto found = std::find_if(state.groups.begin(), state.groups.end(),
                              [&](const CLIGroup& group) { return canonicallyEqual(group.id, id); });
    return found == state.groups.end() ? nullptr : &*found;
}

// No identifier and an unknown one both give null, so callers hand over an optional and test once.
const CLIDesktop* desktopWithId(const CLIState& state, const std::optional<std::string>& id) {
    if (!id) {
        return nullptr;
    }
    auto found = std::find_if(state.desktops.begin(), state.desktops.end(),
                              [&](const CLIDesktop& desktop) { return canonicallyEqual(desktop.id, *id); });
    return found == state.desktops.end() ? nullptr : &*found;
}

// The first match wins. Position 0 is a valid answer, so test the optional and not the number in
// it.
std::optional<std::size_t> positionOf(const std::vector<std::string>& texts, std::string_view text) {
    auto found = std::find_if(texts.begin(), texts.end(), [&](const std::string& candidate) {
        return canonicallyEqual(candidate, text);
    });
    return found == texts.end() ? std::nullopt
                                : std::optional(static_cast<std::size_t>(found - texts.begin()));
}

// These take their desktop from the unit in `relativeTo`, not from the windows they act on.
bool isRelativePlacement(CLIOperation operation) {
    return operation == CLIOperation::flowPlace || operation == CLIOperation::snapPlace;
}

// The operations that act on a display's active desktop when no desktop is named.
bool isDisplayDesktopOperation(CLIOperation operation) {
    return operation == CLIOperation::move || operation == CLIOperation::displayFocus ||
           operation == CLIOperation::flowGroupMove;
}

// Eligible for "all eligible windows": on the desktop and in an ordinary, tiling presentation.
bool isEligible(const CLIWindow& window, std::string_view desktopId) {
    return positionOf(window.desktopIds, desktopId).has_value() && !window.minimized && !window.appHidden &&
           !window.nativeFullscreen && !window.fillScreen && !window.defaultFloating;
}

// A group's tab moved to, from its active tab: "prev" goes back, anything else forward, both wrapping.
std::string chosenTab(const CLIGroup& group, const std::optional<std::string>& direction) {
    std::optional<std::size_t> active;
    if (group.activeWindowId) {
        active = positionOf(group.windowIds, *group.activeWindowId);
    }
    // Covers a group without an active tab and one whose active tab is not in its list. Past this
    // point the list has at least one entry, so the modulo below never divides by zero.
    if (!active) {
        throw CLIError("not_ready", "The group's active tab is not available.", group.id);
    }
    std::size_t count = group.windowIds.size();
    // Going back is done by adding `count - 1`, since subtracting 1 from an unsigned 0 would wrap
    // to a huge number. With three tabs and the first active, "prev" gives (0 + 2) % 3 = 2, the
    // last; going forward from the last gives (2 + 1) % 3 = 0. A single tab leads back to itself.
    std::size_t step = direction && canonicallyEqual(*direction, "prev") ? count - 1 : 1;
    return group.windowIds[(*active + step) % count];
}

// Every window of the selected window's application process and bundle, or of the bundle `app`.
std::vector<std::string> applicationWindowIds(const CLIState& state, const CLIWindow* selected,
                                              const std::optional<std::string>& app) {
    std::vector<std::string> ids;
    for (const auto& window : state.windows) {
        bool belongs = false;
        if (selected != nullptr) {
            // A window without `appPid` is compared by its own `pid`. Process and bundle must both
            // match, so two processes of one bundle stay apart here, while the branch for `app`
            // takes the windows of both.
            belongs = window.appPid.value_or(window.pid) == selected->appPid.value_or(selected->pid) &&
                      canonicallyEqual(window.bundleId, selected->bundleId);
        } else if (app) {
            belongs = canonicallyEqual(window.bundleId, *app);
        }
        if (belongs) {
            ids.push_back(window.id);
        }
    }
    if (ids.empty()) {
        throw CLIError("app_not_found", "No observed windows belong to this application.", app.value_or(""));
    }
    return ids;
}

// Copies each coding field of `from` into `to` through `copy`, which may leave a field as it is.
template <class Record, class Copy> void copyFields(Record& to, const Record& from, Copy copy) {
    // Both tuples come from the same `codingFields`, so equal positions hold the same field, and a
    // field added there is copied without a change here. The fold calls `copy` once for each
    // position, in order.
    auto target = Record::codingFields(to);
    auto source = Record::codingFields(from);
    [&]<std::size_t... field>(std::index_sequence<field...>) {
        (copy(std::get<field>(target), std::get<field>(source)), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(source)>>());
}

// Every argument but `spec.layout`, the tree resolved from the request's own: a tree of many
// selectors is not copied only to be replaced.
CLIArguments argumentsWithoutLayout(const CLIArguments& source) {
    CLIArguments copy;
    copyFields(copy, source, []<class Field>(Field& to, const Field& from) {
        // The spec is told apart by its type. `emplace` keeps the fact that there is one, so later
        // tests of `arguments.spec` still hold, but its layout stays at the default until
        // `resolve` fills it.
        if constexpr (std::is_same_v<Field, std::optional<CLILayoutSpec>>) {
            if (from) {
                to.emplace();
                copyFields(*to, *from, []<class Part>(Part& into, const Part& part) {
                    if constexpr (!std::is_same_v<Part, CLILayoutNode>) {
                        into = part;
                    }
                });
            }
        } else {
            to = from;
        }
    });
    return copy;
}

// Whether two of the tree's window references are canonically equal, read in place up to the first repeat.
bool layoutContainsDuplicates(const CLILayoutNode& layout) {
    std::unordered_set<std::string> seen;
    // `insert` reports false for a canonical form already in the set, which ends the visit; the
    // negation turns that into "has duplicates".
    return !layout.visitWindowIds([&](const std::string& id) { return seen.insert(canonicalForm(id)).second; });
}

} // namespace

// Reads `from` and `desktop` at the moment of the call, so results depend on how far `resolve` has
// got: once it clears `from`, later selectors are looked up without one.
const CLIWindow& VantrelCommandService::resolveWindow(std::string_view selector, const SelectorScope& scope) {
    const auto& desktop = scope.operation == CLIOperation::focus ? scope.arguments.desktop : noDesktop;
    return scope.references.window(selector, scope.arguments.from, desktop);
}

const CLIGroup& VantrelCommandService::group(std::string_view withId, const CLIState& state) {
    if (const auto* found = groupWithId(state, withId)) {
        return *found;
    }
    throw CLIError("group_not_found", "The Flow group is no longer available.", std::string(withId));
}

// A group match is tried first and wins over a window selector with the same text. The result is
// the identifier as the state spells it, not as the selector did.
std::string VantrelCommandService::resolveLayoutUnit(std::string_view selector, const SelectorScope& scope) {
    if (groupWithId(scope.references.state(), selector) != nullptr) {
        return group(selector, scope.references.state()).id;
    }
    return resolveWindow(selector, scope).id;
}

// Works depth first, calling itself for each child, and throws at the first selector that fails,
// which drops the partial copy. Two references may still end up at one window; the caller tests
// for that on the finished tree.
CLILayoutNode VantrelCommandService::resolveLayoutNode(const CLILayoutNode& node,
                                                       const SelectorScope& scope) {
    CLILayoutNode resolved;
    resolved.type = node.type;
    resolved.orientation = node.orientation;
    resolved.ratio = node.ratio;
    if (node.windowId) {
        resolved.windowId = resolveWindow(*node.windowId, scope).id;
    }
    if (node.activeWindowId) {
        resolved.activeWindowId = resolveWindow(*node.activeWindowId, scope).id;
    }
    resolved.windowIds.reserve(node.windowIds.size());
    for (const auto& member : node.windowIds) {
        resolved.windowIds.push_back(resolveWindow(member, scope).id);
    }
    resolved.children.reserve(node.children.size());
    for (const auto& child : node.children) {
        resolved.children.push_back(resolveLayoutNode(child, scope));
    }
    return resolved;
}

CLIResolvedCommand VantrelCommandService::resolve(const CLIRequest& request, const CLIState& state) {
    return resolve(request, state, nullptr);
}

// The reference and the pointer name the same object. It is moved from only once everything else
// has succeeded, so a failed resolution leaves the caller's state whole.
CLIResolvedCommand VantrelCommandService::resolve(const CLIRequest& request, CLIState&& state) {
    return resolve(request, state, &state);
}

CLIResolvedCommand VantrelCommandService::resolve(const CLIRequest& request, const CLIState& state,
                                                  CLIState* kept) {
    const CLIOperation operation = request.operation;
    // Operations without a layout mode of their own skip this check.
    if (auto family = layoutMode(operation); family && state.mode != *family) {
        throw CLIError("mode_mismatch", "This command requires " + std::string(rawValue(*family)) + " mode.",
                       state.mode, *family, std::nullopt);
    }

    CLIReferenceIndex references(state);
    CLIArguments arguments = argumentsWithoutLayout(request.arguments);
    // Holds a reference to `arguments`, not a copy, so the rewrites below are visible to every
    // later lookup.
    const SelectorScope scope{references, operation, arguments};

    // Comes before the desktop, whose selector is looked up together with the resolved display.
    if (arguments.display) {
        arguments.display = references.display(*arguments.display).id;
    }
    if (arguments.desktop) {
        arguments.desktop = references.desktop(*arguments.desktop, arguments.display).id;
    }
    // Focus by direction counts from `from`: it becomes the window to move from.
    if (operation == CLIOperation::focus && arguments.direction && arguments.from) {
        // A moved-from optional still counts as holding a value, so `from` has to be reset
        // explicitly.
        arguments.window = std::move(arguments.from);
        arguments.from.reset();
    }

    const CLIGroup* resolvedGroup = arguments.group ? &group(*arguments.group, state) : nullptr;
    if (operation == CLIOperation::flowGroupFocus && resolvedGroup != nullptr) {
        if (arguments.window) {
            // Chosen when the command was first resolved; the tab may have left the group since.
            if (!positionOf(resolvedGroup->windowIds, *arguments.window)) {
                throw CLIError("stale_reference",
                               "The selected tab left its group while the command was queued.",
                               resolvedGroup->id);
            }
        } else {
            // The choice is fixed here: the request now names a window, so resolving it again
            // takes the branch above and does not step on from whichever tab is active by then.
            arguments.window = chosenTab(*resolvedGroup, arguments.direction);
            arguments.direction.reset();
        }
    }

    const CLIWindow* selectedWindow = nullptr;
    if (arguments.window) {
        selectedWindow = &resolveWindow(*arguments.window, scope);
        arguments.window = selectedWindow->id;
    }
    // Not carried into the resolved request: the selected window is an identifier by now, and the
    // selectors below are looked up without an origin.
    arguments.from.reset();

    for (auto& selector : arguments.windows) {
        selector = resolveWindow(selector, scope).id;
    }
    // Tested only after resolution, because two different selectors can name one window.
    if (containsDuplicates(arguments.windows)) {
        throw CLIError::invalidArgument("Selectors resolve to duplicate windows.");
    }

    // Pointers to the argument fields let one loop rewrite each in place. These four may name a
    // group or a window; `active` and `anchor` below are windows only.
    for (auto* unit : {&arguments.target, &arguments.relativeTo, &arguments.first, &arguments.second}) {
        if (*unit) {
            *unit = resolveLayoutUnit(**unit, scope);
        }
    }
    for (auto* window : {&arguments.active, &arguments.anchor}) {
        if (*window) {
            *window = resolveWindow(**window, scope).id;
        }
    }

    std::vector<std::string> candidates = arguments.windows;
    if (arguments.window) {
        candidates.push_back(*arguments.window);
    }
    // Replaces the list instead of adding to it: hiding acts on the application as a whole.
    if (operation == CLIOperation::appHide) {
        candidates = applicationWindowIds(state, selectedWindow, arguments.app);
    }
    // Layout participants: a group unit stands for its members.
    for (const auto* unit : {&arguments.target, &arguments.first, &arguments.second}) {
        if (!*unit) {
            continue;
        }
        // With a target group of w1 and w2 and a `first` of w3, the candidates become w1, w2, w3.
        // `relativeTo` is not in the loop, since it only gives a position and is not acted on.
        // Repeats are dropped further down.
        if (const auto* unitGroup = groupWithId(state, **unit)) {
            candidates.insert(candidates.end(), unitGroup->windowIds.begin(), unitGroup->windowIds.end());
        } else {
            candidates.push_back(**unit);
        }
    }
    // The group stands for all its members only if no window was named. Focusing a tab has set
    // `arguments.window` above, so that command acts on the one tab.
    if (resolvedGroup != nullptr && candidates.empty()) {
        candidates = resolvedGroup->windowIds;
    }
    if (arguments.spec) {
        // Read from the original request, as the copy in `arguments` carries only a default
        // layout.
        arguments.spec->layout = resolveLayoutNode(request.arguments.spec->layout, scope);
        // Replaces any desktop resolved above. This one is still a selector as the request gave
        // it, and is looked up below.
        arguments.desktop = arguments.spec->desktopId;
        if (layoutContainsDuplicates(arguments.spec->layout)) {
            throw CLIError::invalidArgument("Layout selectors resolve to duplicate windows.");
        }
        candidates = arguments.spec->layout.allWindowIds();
    }

    if (arguments.display &&
        std::none_of(state.displays.begin(), state.displays.end(),
                     [&](const CLIDisplay& d) { return canonicallyEqual(d.id, *arguments.display); })) {
        throw CLIError("display_not_found", "The display is not connected.", *arguments.display);
    }

    // Four sources, in order: the unit a placement is relative to, the desktop named, the
    // display's active desktop, and the desktop of the group or first candidate. Some paths leave
    // this null without failing.
    const CLIDesktop* desktop = nullptr;
    if (isRelativePlacement(operation) && arguments.relativeTo) {
        std::optional<std::string> desktopId;
        if (const auto* unitGroup = groupWithId(state, *arguments.relativeTo)) {
            desktopId = unitGroup->desktopId;
        } else if (const auto& unitWindow = resolveWindow(*arguments.relativeTo, scope);
                   !unitWindow.desktopIds.empty()) {
            // A window on several desktops counts as being on the first one listed.
            desktopId = unitWindow.desktopIds.front();
        }
        desktop = desktopWithId(state, desktopId);
        if (desktop == nullptr) {
            throw CLIError("desktop_not_found", "The relative layout unit's desktop is not available.",
                           *arguments.relativeTo);
        }
    } else if (arguments.desktop) {
        desktop = &references.desktop(*arguments.desktop, arguments.display);
        arguments.desktop = desktop->id;
    } else if (isDisplayDesktopOperation(operation)) {
        if (arguments.display) {
            auto active =
                std::find_if(state.desktops.begin(), state.desktops.end(), [&](const CLIDesktop& d) {
                    return d.active && canonicallyEqual(d.displayId, *arguments.display);
                });
            desktop = active == state.desktops.end() ? nullptr : &*active;
        }
        if (operation == CLIOperation::displayFocus) {
            if (desktop == nullptr) {
                throw CLIError("not_ready", "The display's active desktop is unavailable.");
            }
            // Written into the request so that a second resolution takes the branch for a named
            // desktop and keeps to this one, even if another has become active meanwhile.
            arguments.desktop = desktop->id;
        }
    } else {
        std::optional<std::string> desktopId;
        if (resolvedGroup != nullptr) {
            desktopId = resolvedGroup->desktopId;
        } else if (!candidates.empty()) {
            if (const auto* first = references.windowWithId(candidates.front());
                first != nullptr && !first->desktopIds.empty()) {
                desktopId = first->desktopIds.front();
            }
        }
        desktop = desktopWithId(state, desktopId);
    }

    // Replaces the candidates gathered so far, though the first of them may have decided the
    // desktop. The list is stored and the flag cleared, so resolving again keeps to these windows
    // and does not pick up ones that became eligible later.
    if (arguments.allEligible) {
        const std::string desktopId = desktop != nullptr ? desktop->id : std::string();
        candidates.clear();
        for (const auto& window : state.windows) {
            if (isEligible(window, desktopId)) {
                candidates.push_back(window.id);
            }
        }
        arguments.windows = candidates;
        arguments.allEligible = false;
    }

    std::vector<CLIWindow> windows;
    std::unordered_set<std::string> seen;
    for (const auto& id : candidates) {
        // Keeps the first of each repeat: w2, w1, w2 becomes w2, w1.
        if (seen.insert(canonicalForm(id)).second) {
            windows.push_back(resolveWindow(id, scope));
        }
    }

    if (arguments.spec && desktop != nullptr) {
        // The spec gets the identifier too, so a second resolution starts from it and not from the
        // selector.
        arguments.spec->desktopId = desktop->id;
    }
    if (operation == CLIOperation::desktopFocus) {
        arguments.activateDesktop = true;
    }

    // Moves `arguments` away, and `scope` refers to them, so no selector may be resolved after
    // this.
    CLIRequest resolvedRequest{request.protocolVersion, request.id,         request.operation,
                               std::move(arguments),    request.ifRevision, request.dryRun};
    // Taken before the state may move: both point into it.
    auto resolvedDesktop = desktop != nullptr ? std::optional(*desktop) : std::nullopt;
    auto group = resolvedGroup != nullptr ? std::optional(*resolvedGroup) : std::nullopt;
    return CLIResolvedCommand{std::move(resolvedRequest), kept != nullptr ? std::move(*kept) : state,
                              std::move(windows), std::move(resolvedDesktop), std::move(group)};
}

} // namespace VantrelCLI
