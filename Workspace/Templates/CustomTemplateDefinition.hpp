#pragma once

#include "Workspace/Templates/AppTemplate.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Workspace {

// What a custom template file holds; its name is the file's name.
struct CustomTemplateDefinition {
    std::vector<std::string> bundleIds;
    AppTemplate::ArgumentPolicy args = AppTemplate::ArgumentPolicy::none;
    std::optional<AppTemplateOperation> captureArguments;
    std::optional<AppTemplateOperation> resolveWindow;
    AppTemplateOperation launchApplication = AppTemplateOperation::shell({});
    AppTemplateOperation openNewWindow;

    static CustomTemplateDefinition from(const AppTemplate& appTemplate);

    // The file's text: one YAML document with the keys in the order above (capture and resolution only when
    // present), patterns in one flow sequence, scripts as literal blocks, and one blank line before each
    // operation. Throws `YAMLError` when the emitter refuses the document.
    std::string yamlText() const;

    friend bool operator==(const CustomTemplateDefinition&, const CustomTemplateDefinition&) = default;
};

// Puts one empty line before each top-level operation key ("captureArguments:", "resolveWindow:",
// "launchApplication:", "openNewWindow:") that does not already follow an empty line or start the text.
std::string insertingSectionBreaks(std::string_view yaml);

} // namespace Workspace
