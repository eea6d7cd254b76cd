#pragma once

#include "Platform/Foundation/Values/URL.hpp"
#include "Workspace/Templates/AppTemplateOperation.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Workspace {

// How to deal with the windows of one family of applications. Equality and hashing take every field into
// account, the source and the file included: the same content read from two files makes two templates.
struct AppTemplate {
    enum class ArgumentPolicy { none, one, many };
    enum class Source { official, custom };

    std::string templateName;
    // Exact bundle identifiers, "*", or regular expressions.
    std::vector<std::string> bundleIds;
    ArgumentPolicy argumentPolicy = ArgumentPolicy::none;
    std::optional<AppTemplateOperation> captureArguments;
    std::optional<AppTemplateOperation> resolveWindow;
    // Always a script.
    AppTemplateOperation launchApplicationOperation = AppTemplateOperation::shell({});
    AppTemplateOperation openNewWindowOperation;
    Source source = Source::official;
    // The file the template was read from; absent for one built in memory.
    std::optional<Foundation::URL> fileURL;

    // The arguments the template keeps: none when `enabled` is false; otherwise the non-empty ones, all of
    // them, the first only, or none, by the policy.
    std::vector<std::string> applyArgumentPolicy(const std::vector<std::string>& arguments,
                                                 bool enabled) const;

    // The file's path with the home folder written as "~"; nothing without a file or outside the home folder.
    std::optional<std::string> displayPath() const;

    // The form that is saved: official and without a file, every script trimmed and ended with one line feed,
    // a launch operation that is no script turned into an empty shell script.
    AppTemplate normalizedForSaving() const;

    // A template read from the bytes of a template file named `templateName` (the file's name without its
    // last extension). Throws a text-encoding `CocoaError`, a `YAMLError`, `AppAdapterError::invalidRoot` or
    // `invalidJSON`, or a `DecodingError`.
    static AppTemplate fromFileContents(std::string_view bytes, std::string_view templateName,
                                        const std::optional<std::string>& path = std::nullopt);

    friend bool operator==(const AppTemplate&, const AppTemplate&) = default;
};

std::string_view stringValue(AppTemplate::ArgumentPolicy policy);
std::string_view stringValue(AppTemplate::Source source);

// Trimmed of white space and line breaks at both ends; a non-empty result ends with exactly one line feed.
std::string normalizedScript(std::string_view script);

// Read with the keys "template", "bundleIds", "args", "captureArguments", "resolveWindow",
// "launchApplication" and "openNewWindow"; the source starts official and the file absent. Failures throw
// `DecodingError`.
void to_json(nlohmann::json& json, const AppTemplate& appTemplate);
void from_json(const nlohmann::json& json, AppTemplate& appTemplate);

} // namespace Workspace

template <> struct std::hash<Workspace::AppTemplate> {
    std::size_t operator()(const Workspace::AppTemplate& appTemplate) const noexcept;
};
