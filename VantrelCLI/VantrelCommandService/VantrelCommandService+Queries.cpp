/*
 * Answers the operations that only read. A query takes a fresh state from the host, resolves the
 * request against it, and moves or filters the parts asked for into the reply. Window filtering is
 * shared between the window queries and the narrowing of whole states, so the same arguments
 * select the same windows in both. Since the reply takes its parts out of the command's state,
 * anything that still needs that state has to run before the move.
 */
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"
#include "VantrelCLI/Reply/CLIProtocol.hpp"

#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"
#include "Platform/Foundation/Formatting/StringSearch.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <algorithm>
#include <unordered_set>

namespace VantrelCLI {

using Concurrency::Task;

namespace {

// Used both for a pattern that is too long and for a match that exceeds its limits, so the client
// sees one error for either.
CLIError invalidTitleExpression() {
    return CLIError::invalidArgument("Invalid title regular expression.");
}

// An absent text matches nothing, so a window without a display drops out once a display is asked
// for.
bool sameOptionalText(const std::optional<std::string>& text, const std::string& expected) {
    return text && canonicallyEqual(*text, expected);
}

// The state as seen from the desktop or display the arguments name; everything else unchanged.
CLIState narrowed(CLIState state, const CLIArguments& arguments) {
    if (!arguments.desktop && !arguments.display) {
        return state;
    }
    // The full window filter applies here, so arguments such as app or title narrow the windows as
    // well. Desktops, groups and layouts follow only the desktop and display.
    state.windows = VantrelCommandService::filterWindows(state, arguments);
    std::erase_if(state.desktops, [&](const CLIDesktop& desktop) {
        return (arguments.desktop && !canonicallyEqual(desktop.id, *arguments.desktop)) ||
               (arguments.display && !canonicallyEqual(desktop.displayId, *arguments.display));
    });
    // Built after the desktops have been reduced: groups and layouts carry only a desktop id, so a
    // display argument reaches them through the desktops that remain.
    std::unordered_set<std::string> kept;
    for (const auto& desktop : state.desktops) {
        kept.insert(canonicalForm(desktop.id));
    }
    std::erase_if(state.groups,
                  [&](const CLIGroup& group) { return !kept.contains(canonicalForm(group.desktopId)); });
    std::erase_if(state.layouts,
                  [&](const CLILayout& layout) { return !kept.contains(canonicalForm(layout.desktopId)); });
    return state;
}

} // namespace

// Tells reading requests from mutating ones. An operation not listed falls to the default and
// counts as mutating, so a new query has to be added here.
bool VantrelCommandService::isQuery(const CLIRequest& request) {
    switch (request.operation) {
    case CLIOperation::status:
    case CLIOperation::capabilities:
    case CLIOperation::state:
    case CLIOperation::windows:
    case CLIOperation::window:
    case CLIOperation::displays:
    case CLIOperation::desktops:
    case CLIOperation::watch:
    case CLIOperation::flowLayout:
    case CLIOperation::flowGroupList:
    case CLIOperation::flowGroupGet:
    case CLIOperation::snapLayout:
        return true;
    case CLIOperation::mode:
        // Without a value it only asks.
        return !request.arguments.mode;
    default:
        return false;
    }
}

// Returns copies of the windows that pass every argument given, in state order. An absent argument
// excludes nothing, so with no arguments all windows are returned.
std::vector<CLIWindow> VantrelCommandService::filterWindows(const CLIState& state,
                                                            const CLIArguments& arguments) {
    std::optional<NSRegularExpression> expression;
    if (arguments.titleRegex) {
        // A client's pattern runs on the main actor: its length and every match are bounded.
        if (Foundation::utf16Count(*arguments.titleRegex) > VantrelCommandParser::titlePatternLimit) {
            throw invalidTitleExpression();
        }
        expression.emplace(*arguments.titleRegex);
    }
    const NSRegularExpression::MatchLimits limits{titleMatchTimeLimit, titleMatchStackLimit};
    std::vector<CLIWindow> matching;
    for (const auto& window : state.windows) {
        // The plain comparisons come first, so the costlier expression runs only on titles of
        // windows that are still candidates.
        if ((arguments.window && !canonicallyEqual(window.id, *arguments.window)) ||
            (arguments.desktop && !listsId(window.desktopIds, *arguments.desktop)) ||
            (arguments.display && !sameOptionalText(window.displayId, *arguments.display)) ||
            (arguments.app && !canonicallyEqual(window.bundleId, *arguments.app)) ||
            (arguments.titleContains &&
             !Foundation::localizedCaseInsensitiveContains(window.title, *arguments.titleContains))) {
            continue;
        }
        if (expression) {
            std::optional<NSTextCheckingResult> match;
            try {
                // NSRange counts UTF-16 units, so the title's length has to be given in them; a
                // byte count would overrun for non-ASCII titles.
                match = expression->firstMatch(window.title, NSRegularExpression::MatchingOptions{},
                                               NSRange{0, Foundation::utf16Count(window.title)}, limits);
            } catch (const NSRegularExpression::LimitExceeded&) {
                // One title that exceeds the limits fails the whole query, since leaving that
                // window out would pass for a reliable non-match.
                throw invalidTitleExpression();
            }
            if (!match) {
                continue;
            }
        }
        // A false focused argument does not ask for unfocused windows; it simply does not filter.
        if ((arguments.placement && window.placement != *arguments.placement) ||
            (arguments.focused && !window.focused)) {
            continue;
        }
        matching.push_back(window);
    }
    return matching;
}

// Throws instead of replying when the state cannot be read or a layout is missing; otherwise it
// fills only the reply fields that belong to the operation.
Task<CLIResponse> VantrelCommandService::runQuery(CLIRequest request) {
    auto environment = environment_;
    auto read = co_await environment->currentState();
    auto command = resolve(request, std::move(read));
    // The command keeps the state it was resolved against, which the reply takes its parts from.
    CLIState& state = command.state;
    const CLIArguments& arguments = command.request.arguments;

    CLIResponse reply;
    reply.protocolVersion = CLIProtocol::version;
    reply.requestId = request.id;
    switch (request.operation) {
    case CLIOperation::capabilities: {
        std::vector<CLICommandDefinition> commands;
        commands.reserve(CLICommandDefinition::all().size());
        for (const auto& row : CLICommandDefinition::all()) {
            // Each row is judged against the full state, so the state may be moved into the reply
            // only after this loop.
            commands.push_back(commandAvailability(row, state, command));
        }
        reply.commands = std::move(commands);
        reply.state = std::move(state);
        break;
    }
    case CLIOperation::windows:
    case CLIOperation::window:
        reply.windows = filterWindows(state, arguments);
        break;
    case CLIOperation::displays:
        reply.displays = std::move(state.displays);
        break;
    case CLIOperation::desktops:
        // Fullscreen desktops are left out unless the request includes them, whether or not a
        // display is named.
        std::erase_if(state.desktops, [&](const CLIDesktop& desktop) {
            return (arguments.display && !canonicallyEqual(desktop.displayId, *arguments.display)) ||
                   (desktop.fullscreen && !arguments.includeFullscreen);
        });
        reply.desktops = std::move(state.desktops);
        break;
    case CLIOperation::flowLayout:
    case CLIOperation::snapLayout: {
        auto layout =
            std::find_if(state.layouts.begin(), state.layouts.end(), [&](const CLILayout& candidate) {
                // Without a desktop argument no layout matches, which ends in not_ready just as a
                // missing layout does.
                return sameOptionalText(arguments.desktop, candidate.desktopId);
            });
        if (layout == state.layouts.end()) {
            throw CLIError("not_ready", "Layout state is not available for this desktop.");
        }
        reply.layout = std::move(*layout);
        break;
    }
    case CLIOperation::flowGroupList:
        std::erase_if(state.groups, [&](const CLIGroup& group) {
            return arguments.desktop && !canonicallyEqual(group.desktopId, *arguments.desktop);
        });
        reply.groups = std::move(state.groups);
        break;
    case CLIOperation::flowGroupGet:
        // Without a resolved group the reply's groups stay unset, which differs from an empty
        // list.
        if (command.group) {
            reply.groups = std::vector<CLIGroup>{*command.group};
        }
        break;
    default: {
        // status, state, mode and watch carry the state itself.
        auto answered = narrowed(std::move(state), arguments);
        // Status and mode keep the rest of the narrowed state, such as displays and desktops, but
        // drop the bulky lists.
        if (request.operation == CLIOperation::status || request.operation == CLIOperation::mode) {
            answered.windows.clear();
            answered.groups.clear();
            answered.layouts.clear();
        }
        reply.state = std::move(answered);
        break;
    }
    }
    co_return reply;
}

} // namespace VantrelCLI
