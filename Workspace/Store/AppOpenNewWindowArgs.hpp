#pragma once

#include "Platform/Foundation/Values/URL.hpp"
#include "Workspace/Templates/AppTemplate.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// How a recorded window's content is opened again (documents, URLs, application arguments).
struct AppOpenNewWindowArgs {
    bool enableArg = false;
    // Used only when `args` is empty.
    std::optional<std::string> arg;
    std::vector<std::string> args;
    // The template file to use instead of the one found by bundle identifier; may begin with "~".
    std::optional<std::string> launchTemplatePath;

    // The non-empty entries of `args`; when `args` is empty, `arg` when it is not empty. `enableArg` is not
    // consulted.
    std::vector<std::string> argumentList() const;
    // With `enableArg`: each entry as a URL, "https://" put in front of entries without "://"; entries that
    // still do not parse are left out. Empty without `enableArg`.
    std::vector<Foundation::URL> urls() const;
    // With `enableArg`: the first entry, a leading "~" expanded to the home folder.
    std::optional<std::string> documentPath() const;
    // Some argument is not blank, or a launch template path is set; `enableArg` plays no part.
    bool hasContent() const;

    // The template named by `launchTemplatePath` only; without one, a launch script with empty text, reusing
    // an existing window and many arguments.
    std::optional<AppTemplate> pathTemplate() const;
    WLLaunchApplication launchApplicationOperation() const;
    WLOpenNewWindow openNewWindowOperation() const;
    bool acceptsMultipleArguments() const;

    friend bool operator==(const AppOpenNewWindowArgs&, const AppOpenNewWindowArgs&) = default;
};

// Every field has a default, so anything that is an object reads.
void to_json(nlohmann::json& json, const AppOpenNewWindowArgs& args);
void from_json(const nlohmann::json& json, AppOpenNewWindowArgs& args);

// The template facts shared by recorded windows and their open arguments.
namespace TemplateFacts {
WLLaunchApplication launchApplicationOperation(const std::optional<AppTemplate>& appTemplate);
WLOpenNewWindow openNewWindowOperation(const std::optional<AppTemplate>& appTemplate);
bool acceptsMultipleArguments(const std::optional<AppTemplate>& appTemplate);
} // namespace TemplateFacts

} // namespace Workspace

template <> struct std::hash<Workspace::AppOpenNewWindowArgs> {
    std::size_t operator()(const Workspace::AppOpenNewWindowArgs& args) const noexcept;
};
