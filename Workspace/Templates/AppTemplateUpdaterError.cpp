/*
 * Builds the text of a template updater error: the bare case name, or the case name followed by
 * the quoted entry or file name when the case is about one.
 */
#include "Workspace/Templates/AppTemplateUpdaterError.hpp"

#include <nlohmann/json.hpp>

namespace Workspace {
namespace {

// The switch has no default, so a compiler can warn when a new case is added without a name here.
// The empty return is reached only by a value outside the enumeration.
std::string caseName(AppTemplateUpdaterError::Case value) {
    using Case = AppTemplateUpdaterError::Case;
    switch (value) {
    case Case::invalidArchiveEntry:
        return "invalidArchiveEntry";
    case Case::duplicateTemplateFile:
        return "duplicateTemplateFile";
    case Case::invalidTemplateFile:
        return "invalidTemplateFile";
    case Case::bundledTemplatesMissing:
        return "bundledTemplatesMissing";
    case Case::invalidManifest:
        return "invalidManifest";
    case Case::invalidResponse:
        return "invalidResponse";
    case Case::archiveTooLarge:
        return "archiveTooLarge";
    case Case::invalidArchive:
        return "invalidArchive";
    case Case::noTemplatesInArchive:
        return "noTemplatesInArchive";
    case Case::noTemplatesInBundle:
        return "noTemplatesInBundle";
    }
    return {};
}

bool hasName(AppTemplateUpdaterError::Case value) {
    using Case = AppTemplateUpdaterError::Case;
    return value == Case::invalidArchiveEntry || value == Case::duplicateTemplateFile ||
           value == Case::invalidTemplateFile;
}

std::string describe(AppTemplateUpdaterError::Case value, const std::string& name) {
    // For these cases a name passed in does not show in the text, though it is still stored and
    // still counts in comparisons.
    if (!hasName(value)) {
        return caseName(value);
    }
    // A name from an archive may hold anything: quoted as JSON text, with invalid bytes replaced.
    return caseName(value) + "(" +
           nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

} // namespace

// The base class is initialized before the members, so `describe` reads `name` before it is moved
// into `name_`.
AppTemplateUpdaterError::AppTemplateUpdaterError(Case value, std::string name)
    : Foundation::Error(describe(value, name)), value_(value), name_(std::move(name)) {
}

} // namespace Workspace
