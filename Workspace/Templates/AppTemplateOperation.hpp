#pragma once

#include <string>

namespace Workspace {

// One operation of an app template: a shell or AppleScript text, reusing an existing window, or the Command-N
// keystroke.
struct AppTemplateOperation {
    enum class Kind { shell, appleScript, reuseExisting, commandN };
    Kind kind = Kind::reuseExisting;
    // The script text of the two script kinds; empty for the others.
    std::string script;

    static AppTemplateOperation shell(std::string script) { return {Kind::shell, std::move(script)}; }
    static AppTemplateOperation appleScript(std::string script) { return {Kind::appleScript, std::move(script)}; }
    static AppTemplateOperation reuseExisting() { return {Kind::reuseExisting, {}}; }
    static AppTemplateOperation commandN() { return {Kind::commandN, {}}; }

    friend bool operator==(const AppTemplateOperation&, const AppTemplateOperation&) = default;
};

// A launch command: a template's launch operation restricted to the two script kinds.
struct WLLaunchApplication {
    enum class Kind { shell, appleScript };
    Kind kind = Kind::shell;
    std::string script;

    static WLLaunchApplication shell(std::string script) { return {Kind::shell, std::move(script)}; }
    static WLLaunchApplication appleScript(std::string script) { return {Kind::appleScript, std::move(script)}; }

    friend bool operator==(const WLLaunchApplication&, const WLLaunchApplication&) = default;
};

// The editable new-window operation; it matches `AppTemplateOperation` kind by kind.
struct WLOpenNewWindow {
    enum class Kind { reuseExisting, commandN, shell, appleScript };
    Kind kind = Kind::reuseExisting;
    std::string script;

    static WLOpenNewWindow fromOperation(const AppTemplateOperation& operation);

    friend bool operator==(const WLOpenNewWindow&, const WLOpenNewWindow&) = default;
};

inline WLOpenNewWindow WLOpenNewWindow::fromOperation(const AppTemplateOperation& operation) {
    switch (operation.kind) {
    case AppTemplateOperation::Kind::shell:
        return {Kind::shell, operation.script};
    case AppTemplateOperation::Kind::appleScript:
        return {Kind::appleScript, operation.script};
    case AppTemplateOperation::Kind::commandN:
        return {Kind::commandN, {}};
    case AppTemplateOperation::Kind::reuseExisting:
        break;
    }
    return {Kind::reuseExisting, {}};
}

} // namespace Workspace
