#pragma once

#include "VantrelCLI/Grammar/CLIInvocation.hpp"
#include "VantrelCLI/Layout/CLILayoutNode.hpp"
#include "VantrelCLI/Request/CLICommandDefinition.hpp"
#include "VantrelCLI/Request/CLIRequest.hpp"

#include "Platform/Foundation/Values/Data.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VantrelCLI::VantrelCommandParser {

inline constexpr std::string_view version = "1.0.0";
// What the version request prints.
inline constexpr std::string_view versionText = "vantrel 1.0.0";

// The options that take no value; the command line stores them as "true".
inline constexpr std::array<std::string_view, 9> flagOptions{"json",         "dry-run", "activate-desktop",
                                                             "all-eligible", "focused", "include-fullscreen",
                                                             "follow",       "stdin",   "help"};
// The options every command accepts, in help order after its own.
inline constexpr std::array<std::string_view, 8> globalOptions{
    "json", "timeout", "socket", "request-id", "if-revision", "dry-run", "activate-desktop", "help"};

bool isFlagOption(std::string_view name);
bool isGlobalOption(std::string_view name);

// The largest layout document "--file" or "--stdin" may supply: 8 MiB.
inline constexpr std::size_t layoutInputLimit = 8 * 1024 * 1024;
// The longest title pattern accepted, in UTF-16 units: the serving side matches it on its main actor.
inline constexpr std::size_t titlePatternLimit = 1024;

// Option name (without "--") to the text given for it.
using OptionMap = std::map<std::string, std::string, std::less<>>;

// Turns the words after the tool's name into a validated request, or into a help or version text. Every
// refusal is a `CLIError` "invalid_argument" naming the offending option, value or command; the validator's
// errors and a failure to read the "--file" pass through unchanged. `standardInput` is read only for
// "--stdin".
CLIInvocation parse(const std::vector<std::string>& arguments,
                    const std::optional<Foundation::Data>& standardInput = std::nullopt);

// Whether a request is acceptable before anything acts on it, whoever built it; throws the first rule's
// `CLIError`. Reads nothing but the request and the command table.
void validate(const CLIRequest& request);
// One submitted layout node and its sub-trees; `depth` 0 is the root; tabbed nodes only when `allowsTabbed`.
void validateLayoutNode(const CLILayoutNode& node, int depth, bool allowsTabbed);

// The rows a help query selects, in table order: the row whose path is the query and the rows below it; every
// row for an empty query.
std::vector<CLICommandDefinition> helpCommands(std::string_view query);
// The help text for the selected rows.
std::string helpText(const std::vector<CLICommandDefinition>& commands);

// One option's value as a finite number; "--<name> expects a finite number." otherwise, also when it is
// absent.
double finiteNumber(std::string_view name, const OptionMap& options);

} // namespace VantrelCLI::VantrelCommandParser
