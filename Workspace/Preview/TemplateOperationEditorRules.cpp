/*
 * Turns edits made in the two template operation editors into new operation values. Nothing is
 * changed in place: the rules take the current operation and return a mode, a text, a placeholder
 * or a replacement operation. A mode carries an empty script, so the result of mode can be matched
 * with an entry of modes. Both launch modes have a script, whereas two of the window modes have
 * none, so the second set of rules checks isScript before it keeps or accepts text.
 */
#include "Workspace/Preview/TemplateOperationEditorRules.hpp"

namespace Workspace {

const std::vector<TemplateOperationMode<WLLaunchApplication>>& LaunchApplicationEditorRules::modes() {
    // Built once, on the first call, so the returned reference stays valid afterwards.
    static const std::vector<TemplateOperationMode<WLLaunchApplication>> launchModes = {
        {WLLaunchApplication::shell(""), "Run Shell Command"},
        {WLLaunchApplication::appleScript(""), "Run AppleScript"},
    };
    return launchModes;
}

WLLaunchApplication LaunchApplicationEditorRules::mode(const WLLaunchApplication& action) {
    return {action.kind, {}};
}

WLLaunchApplication LaunchApplicationEditorRules::choosingMode(const WLLaunchApplication& action,
                                                               const WLLaunchApplication& chosen) {
    // Only the kind is taken from the chosen mode: shell "run" with AppleScript chosen becomes
    // AppleScript "run".
    return {chosen.kind, action.script};
}

WLLaunchApplication LaunchApplicationEditorRules::typing(const WLLaunchApplication& action, std::string text) {
    return {action.kind, std::move(text)};
}

const char* LaunchApplicationEditorRules::prompt(const WLLaunchApplication& action) {
    return action.kind == WLLaunchApplication::Kind::shell ? shellScriptPrompt : appleScriptPrompt;
}

const std::vector<TemplateOperationMode<WLOpenNewWindow>>& OpenNewWindowEditorRules::modes() {
    using Kind = WLOpenNewWindow::Kind;
    static const std::vector<TemplateOperationMode<WLOpenNewWindow>> newWindowModes = {
        {{Kind::commandN, {}}, "Send ⌘N"},
        {{Kind::shell, {}}, "Run Shell Command"},
        {{Kind::appleScript, {}}, "Run AppleScript"},
        {{Kind::reuseExisting, {}}, "Reuse Existing Window"},
    };
    return newWindowModes;
}

bool OpenNewWindowEditorRules::isScript(const WLOpenNewWindow& action) {
    return action.kind == WLOpenNewWindow::Kind::shell || action.kind == WLOpenNewWindow::Kind::appleScript;
}

WLOpenNewWindow OpenNewWindowEditorRules::mode(const WLOpenNewWindow& action) {
    return {action.kind, {}};
}

std::string OpenNewWindowEditorRules::text(const WLOpenNewWindow& action) {
    return isScript(action) ? action.script : std::string();
}

WLOpenNewWindow OpenNewWindowEditorRules::choosingMode(const WLOpenNewWindow& action, const WLOpenNewWindow& chosen) {
    // Passing through a kind without a script loses the text: shell "run", then commandN, then
    // shell again ends with an empty script.
    if (!isScript(chosen)) {
        return {chosen.kind, {}};
    }
    return {chosen.kind, isScript(action) ? action.script : std::string()};
}

WLOpenNewWindow OpenNewWindowEditorRules::typing(const WLOpenNewWindow& action, std::string text) {
    if (!isScript(action)) {
        return action;
    }
    return {action.kind, std::move(text)};
}

const char* OpenNewWindowEditorRules::prompt(const WLOpenNewWindow& action) {
    switch (action.kind) {
    case WLOpenNewWindow::Kind::shell:
        return shellScriptPrompt;
    case WLOpenNewWindow::Kind::appleScript:
        return appleScriptPrompt;
    case WLOpenNewWindow::Kind::reuseExisting:
    case WLOpenNewWindow::Kind::commandN:
        break;
    }
    return nullptr;
}

} // namespace Workspace
