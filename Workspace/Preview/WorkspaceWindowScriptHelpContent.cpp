#include "Workspace/Preview/WorkspaceWindowScriptHelpContent.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <string_view>

namespace Workspace {

namespace {

using WorkspaceResourceBundle::localizedString;

std::vector<WorkspaceWindowScriptHelpContent::SupportedVariable> makeScriptHelpRows() {
    const auto allOperations = localizedString("All operations");
    // Operation names are template keys: shown as written.
    return {
        {"{{bundleId}}", allOperations, localizedString("Current Bundle ID")},
        {"{{appName}}", allOperations, localizedString("Current application name")},
        {"{{windowInfo}}", "captureArguments, resolveWindow",
         localizedString("Window object with windowID, frame, and appleScriptBounds; AppleScript record or Shell "
                             "JSON string")},
        {"{{candidateWindows}}", "resolveWindow",
         localizedString("Candidate objects with windowID, frame, and appleScriptBounds; AppleScript list or "
                             "Shell array of JSON strings")},
        {"{{pid}}", allOperations, localizedString("Current process ID, when available")},
        {"{{arg}}", allOperations, localizedString("First non-empty argument")},
        {"{{args}}", allOperations, localizedString("All arguments as a Shell array or AppleScript list")},
    };
}

} // namespace

const std::vector<WorkspaceWindowScriptHelpContent::SupportedVariable>&
WorkspaceWindowScriptHelpContent::supportedVariables() {
    static const auto rows = makeScriptHelpRows();
    return rows;
}

} // namespace Workspace
