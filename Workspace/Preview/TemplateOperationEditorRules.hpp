#pragma once

#include "Workspace/Templates/AppTemplateOperation.hpp"

#include <string>
#include <vector>

namespace Workspace {

// How the two template operation editors read and write their operation: a mode (the menu's selection, the
// operation with its script emptied) and a script text, both derived from the one operation value.
template <class Operation> struct TemplateOperationMode {
    Operation value;
    // Localisation key, equal to the English label.
    const char* label;
};

// The placeholders of the script editor, by script kind.
inline constexpr const char* shellScriptPrompt = "open -n -b {{bundleId}}";
inline constexpr const char* appleScriptPrompt = "tell application id \"{{bundleId}}\"\n  \nend tell";

struct LaunchApplicationEditorRules {
    static const std::vector<TemplateOperationMode<WLLaunchApplication>>& modes();
    static WLLaunchApplication mode(const WLLaunchApplication& action);
    static const std::string& text(const WLLaunchApplication& action) { return action.script; }
    // Switching between shell and AppleScript keeps the text.
    static WLLaunchApplication choosingMode(const WLLaunchApplication& action, const WLLaunchApplication& chosen);
    static WLLaunchApplication typing(const WLLaunchApplication& action, std::string text);
    static const char* prompt(const WLLaunchApplication& action);
};

struct OpenNewWindowEditorRules {
    static const std::vector<TemplateOperationMode<WLOpenNewWindow>>& modes();
    static bool isScript(const WLOpenNewWindow& action);
    static WLOpenNewWindow mode(const WLOpenNewWindow& action);
    // Empty for the two kinds without a script.
    static std::string text(const WLOpenNewWindow& action);
    // A script kind keeps the text of a script, else starts empty; the other kinds drop it.
    static WLOpenNewWindow choosingMode(const WLOpenNewWindow& action, const WLOpenNewWindow& chosen);
    // Ignored unless the operation is a script.
    static WLOpenNewWindow typing(const WLOpenNewWindow& action, std::string text);
    // None (null) while no script editor shows.
    static const char* prompt(const WLOpenNewWindow& action);
};

} // namespace Workspace
