/*
 * Declares the one record in which answers of every kind travel, from a full state to a single
 * error. Which optionals are filled tells the receiver what was answered, so there is no separate
 * kind field. The key list and the tied members below describe the record to the wire coding.
 */
#pragma once

#include "VantrelCLI/Layout/CLILayout.hpp"
#include "VantrelCLI/Model/CLIDesktop.hpp"
#include "VantrelCLI/Model/CLIDisplay.hpp"
#include "VantrelCLI/Model/CLIGroup.hpp"
#include "VantrelCLI/Model/CLIWindow.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIMutationResult.hpp"
#include "VantrelCLI/Reply/CLIOperationRecord.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"
#include "VantrelCLI/Request/CLICommandDefinition.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VantrelCLI {

// The reply envelope: everything but the version and the request's identifier is there only when the reply
// carries it. A reply with `error` is a failed request, whatever else it holds. `event` and `cursor` belong
// to the replies streamed by "watch".
struct CLIResponse {
    // The same number as `CLIProtocol::version`, but written out here: changing that constant does
    // not change this default.
    std::int64_t protocolVersion = 2;
    Foundation::UUID requestId;
    std::optional<CLIState> state;
    // An empty list and no list differ: an empty one says that there are no windows, an absent one
    // that the reply does not speak of windows. The other optional lists work alike.
    std::optional<std::vector<CLIWindow>> windows;
    std::optional<std::vector<CLIDisplay>> displays;
    std::optional<std::vector<CLIDesktop>> desktops;
    std::optional<std::vector<CLIGroup>> groups;
    std::optional<CLILayout> layout;
    std::optional<std::vector<CLICommandDefinition>> commands;
    std::optional<CLIOperationRecord> operation;
    std::optional<CLIMutationResult> result;
    std::optional<CLIError> error;
    std::optional<bool> changed;
    std::optional<std::string> beforeRevision;
    std::optional<std::string> afterRevision;
    std::optional<std::string> event;
    std::optional<std::uint64_t> cursor;

    // Runs parallel to the tuple in `codingFields`, so a field is added or moved in both at once.
    static constexpr std::array<std::string_view, 17> codingKeys{
        "protocolVersion", "requestId",      "state",         "windows",   "displays", "desktops",
        "groups",          "layout",         "commands",      "operation", "result",   "error",
        "changed",         "beforeRevision", "afterRevision", "event",     "cursor"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.protocolVersion, self.requestId, self.state, self.windows, self.displays,
                        self.desktops, self.groups, self.layout, self.commands, self.operation, self.result,
                        self.error, self.changed, self.beforeRevision, self.afterRevision, self.event,
                        self.cursor);
    }
};

} // namespace VantrelCLI
