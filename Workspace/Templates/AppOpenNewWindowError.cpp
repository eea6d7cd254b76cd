/*
 * Builds the localized description of a failed launch or a timeout and stores it in the base class
 * beside the case and its text.
 */
#include "Workspace/Templates/AppOpenNewWindowError.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"

namespace Workspace {
namespace {

std::string describeAppOpenNewWindowError(AppOpenNewWindowError::Case value, const std::string& text) {
    switch (value) {
    case AppOpenNewWindowError::Case::launchFailed:
        return Foundation::localizedFormat("Launch Failed. Reason: %@", {text});
    case AppOpenNewWindowError::Case::launchTimeout:
        return Foundation::localizedString("Opening a new window timed out.");
    }
    return {};
}

} // namespace

// The description is made first, as base classes are initialized before members, so text is still
// intact when read.
AppOpenNewWindowError::AppOpenNewWindowError(Case value, std::string text)
    : Foundation::Error(describeAppOpenNewWindowError(value, text)), value_(value), text_(std::move(text)) {
}

} // namespace Workspace
