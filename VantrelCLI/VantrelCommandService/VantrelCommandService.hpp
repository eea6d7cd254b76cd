#pragma once

#include "VantrelCLI/Layout/CLILayoutNode.hpp"
#include "VantrelCLI/Model/CLIGroup.hpp"
#include "VantrelCLI/Model/CLIWindow.hpp"
#include "VantrelCLI/References/CLIReferenceIndex.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIResolvedCommand.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"
#include "VantrelCLI/Request/CLIArguments.hpp"
#include "VantrelCLI/Request/CLIOperation.hpp"
#include "VantrelCLI/Request/CLIRequest.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace VantrelCLI {

// The serving side of the companion's command protocol. The members here only read their arguments: they
// resolve a request's selectors against one observed state, map whatever a step throws to a wire error, and
// tell which windows differ between two states.
class VantrelCommandService {
public:
    // Resolution (VantrelCommandService+Resolution.cpp)

    // What window selectors resolve against while one request is resolved: the snapshot's references and the
    // request's arguments as rewritten so far. Relative words count from `from`; for `focus` only, the
    // candidates are the windows of `desktop`.
    struct SelectorScope {
        const CLIReferenceIndex& references;
        CLIOperation operation;
        const CLIArguments& arguments;
    };

    // The request resolved against `state`: every selector replaced by the identifier it names, the windows
    // the command acts on (in order, each once), its desktop and its group. Resolving the result's request
    // again against the same state gives the same command. Throws the first `CLIError` met; a flow or snap
    // command is checked against the state's mode before any selector.
    static CLIResolvedCommand resolve(const CLIRequest& request, const CLIState& state);

    static const CLIWindow& resolveWindow(std::string_view selector, const SelectorScope& scope);
    // The group with exactly this identifier; no reserved words. Throws "group_not_found".
    static const CLIGroup& group(std::string_view withId, const CLIState& state);
    // A group's identifier when a group has exactly this one, else the identifier of the window it names.
    static std::string resolveLayoutUnit(std::string_view selector, const SelectorScope& scope);
    // A copy of the tree with every window reference replaced by the window's identifier.
    static CLILayoutNode resolveLayoutNode(const CLILayoutNode& node, const SelectorScope& scope);

    // Error mapping and change detection (VantrelCommandService+ErrorMapping.cpp)

    // A `CLIError` passes unchanged; cancellation becomes "cancelled"; anything else "operation_failed" with
    // the error's description. Never throws; a null error counts as an unknown failure.
    static CLIError cliError(std::exception_ptr error);

    // The identifiers of the windows that differ between two states, a window on one side only included. With
    // `window`, only that window is compared.
    static std::unordered_set<std::string> changedWindowIds(const CLIState& before, const CLIState& after,
                                                            const std::optional<std::string>& window);
};

} // namespace VantrelCLI
