#pragma once

#include "VantrelCLI/Reply/CLIResponse.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace VantrelCLI::VantrelCommandOutput {

// The text the command-line tool prints for a reply: its JSON when asked for, else a short form chosen by
// what the reply carries (error line, table, mutation summary, operation line, state summary), else its JSON.
// Throws only when JSON encoding fails.
std::string render(const CLIResponse& response, bool json);

// Aligned columns: every cell but the last of a line padded to its column's width plus two. Line breaks and
// control characters in cells become spaces. No final line feed.
std::string table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

// Terminal columns a text takes, per grapheme cluster: 2 for emoji presentation (or a cluster with U+FE0F or
// U+20E3), else the sum of its scalars' widths (East Asian wide and fullwidth 2, combining and format 0).
int displayWidth(std::string_view text);

} // namespace VantrelCLI::VantrelCommandOutput
