#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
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
    static AppTemplateOperation appleScript(std::string script) {
        return {Kind::appleScript, std::move(script)};
    }
    static AppTemplateOperation reuseExisting() { return {Kind::reuseExisting, {}}; }
    static AppTemplateOperation commandN() { return {Kind::commandN, {}}; }

    bool isScript() const { return kind == Kind::shell || kind == Kind::appleScript; }

    friend bool operator==(const AppTemplateOperation&, const AppTemplateOperation&) = default;
};

// Coded as the bare strings "reuseExisting" and "commandN", or as a mapping {"shell": text} or
// {"appleScript": text}. Reading a mapping takes "shell" before "appleScript" and ignores other keys.
// Failures throw `Foundation::DecodingError`.
void to_json(nlohmann::json& json, const AppTemplateOperation& operation);
void from_json(const nlohmann::json& json, AppTemplateOperation& operation);

// A launch command: a template's launch operation restricted to the two script kinds.
struct WLLaunchApplication {
    enum class Kind { shell, appleScript };
    Kind kind = Kind::shell;
    std::string script;

    static WLLaunchApplication shell(std::string script) { return {Kind::shell, std::move(script)}; }
    static WLLaunchApplication appleScript(std::string script) {
        return {Kind::appleScript, std::move(script)};
    }

    friend bool operator==(const WLLaunchApplication&, const WLLaunchApplication&) = default;
};

// The editable new-window operation; it matches `AppTemplateOperation` kind by kind.
struct WLOpenNewWindow {
    enum class Kind { reuseExisting, commandN, shell, appleScript };
    Kind kind = Kind::reuseExisting;
    std::string script;

    // A new-window action that does something: a script or Command-N (reusing a window has no command).
    struct Command {
        enum class Kind { script, commandN };
        Kind kind = Kind::commandN;
        WLLaunchApplication script;

        friend bool operator==(const Command&, const Command&) = default;
    };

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

// The tagged form of an enumeration: one key naming the case, holding {"_0": text} or {} (for example
// {"shell": {"_0": "open -b x"}} and {"commandN": {}}). Reading looks only at the keys that name a case and
// fails with a type mismatch unless exactly one is there.
void to_json(nlohmann::json& json, const WLLaunchApplication& command);
void from_json(const nlohmann::json& json, WLLaunchApplication& command);
void to_json(nlohmann::json& json, const WLOpenNewWindow& operation);
void from_json(const nlohmann::json& json, WLOpenNewWindow& operation);

} // namespace Workspace

template <> struct std::hash<Workspace::AppTemplateOperation> {
    std::size_t operator()(const Workspace::AppTemplateOperation& operation) const noexcept;
};
template <> struct std::hash<Workspace::WLLaunchApplication> {
    std::size_t operator()(const Workspace::WLLaunchApplication& command) const noexcept;
};
template <> struct std::hash<Workspace::WLOpenNewWindow> {
    std::size_t operator()(const Workspace::WLOpenNewWindow& operation) const noexcept;
};
