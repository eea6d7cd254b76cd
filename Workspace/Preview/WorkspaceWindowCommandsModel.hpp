#pragma once

#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Templates/AppTemplate.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Workspace {

// How a window's open arguments name a template file: its path below home written with "~", else its absolute
// path (a template folder may lie outside home). None for a template without a file.
std::optional<std::string> templateReferencePath(const AppTemplate& appTemplate);

// The state of the sheet that shows, creates or edits the app template of one recorded window. The mode is fixed
// when it opens; the form's values reach nothing until a save succeeds. Main thread only.
class WorkspaceWindowCommandsModel {
public:
    enum class Mode { view, create, edit };

    // Reads the source template's file in view mode.
    WorkspaceWindowCommandsModel(const AXWindowSnapshot& window, const std::string& appName, bool createsTemplate,
                                 bool isEditable);

    Mode mode() const;
    bool createsTemplate() const { return createsTemplate_; }
    bool editsTemplate() const { return editsTemplate_; }
    const std::optional<AppTemplate>& sourceTemplate() const { return sourceTemplate_; }
    // The source file's text for view mode; none when it cannot be read as UTF-8.
    const std::optional<std::string>& templateYAML() const { return templateYAML_; }

    std::string draftTemplateName;
    std::string draftBundleIdentifiers;
    AppTemplate::ArgumentPolicy draftArgumentPolicy = AppTemplate::ArgumentPolicy::none;
    WLLaunchApplication draftLaunchApplication;
    WLOpenNewWindow draftOpenNewWindow;

    // Kept until the next attempt.
    const std::optional<std::string>& saveError() const { return saveError_; }

    // Saves through the template catalog. On success, the path the window's open arguments must now hold; on
    // failure none, with `saveError` set.
    std::optional<std::string> saveCustomTemplate();

    // The web page of the official templates and their documentation (a setting of the build).
    static std::string templateRepositoryAddress();

    // The lines of the text (split at every Unicode line break), trimmed, empty ones dropped.
    static std::vector<std::string> bundleIdentifierLines(std::string_view text);
    // `base`, else "base 2", "base 3"… whichever first has a key no taken name has.
    static std::string uniqueTemplateName(const std::string& base, const std::vector<std::string>& takenNames);

private:
    bool createsTemplate_;
    bool editsTemplate_;
    std::optional<AppTemplate> sourceTemplate_;
    std::optional<std::string> templateYAML_;
    std::optional<std::string> saveError_;
};

} // namespace Workspace
