#pragma once

#include "VantrelCLI/Model/CLIMode.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"
#include "VantrelCLI/Request/CLIOperation.hpp"

#include <optional>
#include <string>
#include <vector>

namespace VantrelCLI {

// One command of the command table: its words, the operation it builds, its help summary, the options it
// accepts (without "--", in help order) and requires, and its single positional argument ("window?" marks an
// optional one).
struct CLICommandDefinition {
    std::string path;
    CLIOperation operation = CLIOperation::status;
    std::string summary;
    std::vector<std::string> options;
    std::vector<std::string> requiredOptions;
    std::optional<std::string> positional;
    bool available = true;
    std::optional<std::string> unavailableReason;
    std::optional<CLIMode> requiredMode;

    // The table of every command, in its fixed order: the one source of the command grammar.
    static const std::vector<CLICommandDefinition>& all();
    // The row of an operation.
    static const CLICommandDefinition& forOperation(CLIOperation operation);

    // Whether the path's words are the first words of `positionals`.
    bool matches(const std::vector<std::string>& positionals) const;
    // The command's help entry: usage line, summary, and its options followed by the global ones.
    std::string usage() const;

    static constexpr std::array<std::string_view, 9> codingKeys{
        "path",       "operation", "summary",           "options",     "requiredOptions",
        "positional", "available", "unavailableReason", "requiredMode"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.path, self.operation, self.summary, self.options, self.requiredOptions,
                        self.positional, self.available, self.unavailableReason, self.requiredMode);
    }
    friend bool operator==(const CLICommandDefinition& first, const CLICommandDefinition& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
