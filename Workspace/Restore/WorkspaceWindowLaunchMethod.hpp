#pragma once

#include "Workspace/Templates/AppTemplateOperation.hpp"

#include <optional>
#include <string>

namespace Workspace {

// How a restore brings up a saved window that no live window stands for: launch its application, or open a new
// window through the application's template command.
struct WorkspaceWindowLaunchMethod {
    enum class Kind { launchApplication, openNewWindow };
    Kind kind = Kind::launchApplication;
    // Set for `openNewWindow` only.
    std::optional<WLOpenNewWindow::Command> command;

    static WorkspaceWindowLaunchMethod launchApplication() { return {Kind::launchApplication, std::nullopt}; }
    static WorkspaceWindowLaunchMethod openNewWindow(WLOpenNewWindow::Command command) {
        return {Kind::openNewWindow, std::move(command)};
    }

    // The case name, as log lines show it.
    std::string description() const {
        return kind == Kind::launchApplication ? "launchApplication" : "openNewWindow";
    }

    friend bool operator==(const WorkspaceWindowLaunchMethod&, const WorkspaceWindowLaunchMethod&) = default;
};

} // namespace Workspace
