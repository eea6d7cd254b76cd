#pragma once

#include "Platform/Foundation/Values/URL.hpp"
#include "Workspace/Templates/AppTemplateOperation.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// How to deal with the windows of one family of applications.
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

    friend bool operator==(const AppTemplate&, const AppTemplate&) = default;
};

} // namespace Workspace
