/*
 * Selects commands from the command table and renders their help entries. `matches` compares typed
 * words with a command's path, while `helpCommands` goes the other way and finds the paths that a
 * query opens.
 */
#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"

#include "VantrelCLI/Model/TextLists.hpp"

#include <algorithm>

namespace VantrelCLI {

bool CLICommandDefinition::matches(const std::vector<std::string>& positionals) const {
    auto words = splitAtEvery(path, ' ');
    // The size test has to come first, as `std::equal` reads as many positionals as the path has
    // words.
    return positionals.size() >= words.size() && std::equal(words.begin(), words.end(), positionals.begin());
}

std::string CLICommandDefinition::usage() const {
    std::string entry = "  vantrel " + path;
    if (positional) {
        entry += " <" + *positional + ">";
    }
    entry += "\n    " + summary + "\n    Options: ";
    bool first = true;
    auto append = [&](std::string_view option) {
        entry += first ? "--" : ", --";
        entry += option;
        first = false;
    };
    for (const auto& option : options) {
        append(option);
    }
    // Global options follow the command's own, so `first` carries over from the loop above.
    for (auto option : VantrelCommandParser::globalOptions) {
        append(option);
    }
    return entry;
}

namespace VantrelCommandParser {

std::vector<CLICommandDefinition> helpCommands(std::string_view query) {
    std::vector<CLICommandDefinition> selected;
    for (const auto& definition : CLICommandDefinition::all()) {
        std::string_view path = definition.path;
        // The space after the prefix keeps matches to whole words: "flow" selects "flow" and "flow
        // x", but not "flowing". An empty query selects every command.
        if (query.empty() || path == query ||
            (path.size() > query.size() && path.starts_with(query) && path[query.size()] == ' ')) {
            selected.push_back(definition);
        }
    }
    return selected;
}

std::string helpText(const std::vector<CLICommandDefinition>& commands) {
    std::string text = "Vantrel window management CLI\n\n";
    for (std::size_t index = 0; index < commands.size(); ++index) {
        if (index > 0) {
            text += "\n\n";
        }
        text += commands[index].usage();
    }
    return text;
}

} // namespace VantrelCommandParser
} // namespace VantrelCLI
