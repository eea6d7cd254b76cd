#pragma once

#include <string>
#include <vector>

namespace Workspace {

// The placeholders that template scripts may use, for the script help panel.
struct WorkspaceWindowScriptHelpContent {
    struct SupportedVariable {
        // As written in a script, braces included.
        std::string token;
        std::string operations;
        std::string description;

        friend bool operator==(const SupportedVariable&, const SupportedVariable&) = default;
    };

    // Built once, on first use, in the language current then.
    static const std::vector<SupportedVariable>& supportedVariables();

    WorkspaceWindowScriptHelpContent() = delete;
};

} // namespace Workspace
