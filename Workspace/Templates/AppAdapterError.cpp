/*
 * Builds the localized text for each kind of template error and hands it to the base class, while
 * the case and pattern are kept for callers to inspect and compare.
 */
#include "Workspace/Templates/AppAdapterError.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"

namespace Workspace {

// The base class is initialized before the members, so describe() reads the pattern before it is
// moved into pattern_.
AppAdapterError::AppAdapterError(Case value, std::string pattern)
    : Foundation::Error(describe(value, pattern)), value_(value), pattern_(std::move(pattern)) {
}

std::string AppAdapterError::describe(Case value, const std::string& pattern) {
    using Foundation::localizedString;
    switch (value) {
    case Case::invalidBundlePattern:
        return Foundation::localizedFormat("Invalid Bundle ID pattern: %@", {pattern});
    // Both cases share one text, so only value() tells them apart.
    case Case::invalidRoot:
    case Case::invalidJSON:
        return localizedString("The template format is invalid.");
    case Case::invalidTemplateName:
        return localizedString("Enter a valid template name without slashes, colons, or a leading dot.");
    case Case::duplicateTemplateName:
        return localizedString("A custom template with this name already exists. Choose another name.");
    case Case::emptyBundleIdentifiers:
        return localizedString("Enter at least one Bundle ID.");
    case Case::emptyCommand:
        return localizedString("Enter a command for each script action.");
    }
    // Reached only by a value outside the enumeration; a new case needs its own text above.
    return {};
}

} // namespace Workspace
