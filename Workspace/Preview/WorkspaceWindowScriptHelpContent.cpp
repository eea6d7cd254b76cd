#include "Workspace/Preview/WorkspaceWindowScriptHelpContent.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <string_view>

namespace Workspace {

namespace {

std::string scriptHelpLocalized(std::string_view key) {
    if (auto bundle = WorkspaceResourceBundle::module()) {
        return bundle->localizedString(key);
    }
    return std::string(key);
}

std::vector<WorkspaceWindowScriptHelpContent::SupportedVariable> makeScriptHelpRows() {
    const auto allOperations = scriptHelpLocalized("All operations");
    // Operation names are template keys: shown as written.
    return {
        {"{{bundleId}}", allOperations, scriptHelpLocalized("Current Bundle ID")},
        {"{{appName}}", allOperations, scriptHelpLocalized("Current application name")},
        {"{{windowInfo}}", "captureArguments, resolveWindow",
         scriptHelpLocalized("Window object with windowID, frame, and appleScriptBounds; AppleScript record or Shell "
                             "JSON string")},
        {"{{candidateWindows}}", "resolveWindow",
         scriptHelpLocalized("Candidate objects with windowID, frame, and appleScriptBounds; AppleScript list or "
                             "Shell array of JSON strings")},
        {"{{pid}}", allOperations, scriptHelpLocalized("Current process ID, when available")},
        {"{{arg}}", allOperations, scriptHelpLocalized("First non-empty argument")},
        {"{{args}}", allOperations, scriptHelpLocalized("All arguments as a Shell array or AppleScript list")},
    };
}

} // namespace

const std::vector<WorkspaceWindowScriptHelpContent::SupportedVariable>&
WorkspaceWindowScriptHelpContent::supportedVariables() {
    static const auto rows = makeScriptHelpRows();
    return rows;
}

} // namespace Workspace
