#pragma once

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceWindowLaunchMethod.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Templates/AppTemplateOperation.hpp"
#include "Workspace/Templates/WindowLaunchUtils.hpp"
#include "Workspace/Templates/WorkspaceLaunchedWindow.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Workspace {

// Brings up a new window for one saved window: opens one in the running application (its template's command or
// Command-N) or launches the application, then waits up to 10 s for the window to appear. Made for one window
// operation and dropped after it; everything is fixed when it is made. Main actor.
class NewWindowOpener final {
public:
    using WindowOperation = std::function<Concurrency::Task<WorkspaceLaunchedWindow>()>;

    static constexpr Concurrency::Duration newWindowTimeout = Concurrency::seconds(10);

    explicit NewWindowOpener(AXWindowSnapshot snapshot);

    const AXWindowSnapshot snapshot;
    // The installed application: the saved bundle while it exists, else the one the workspace knows for the
    // bundle identifier; nothing when neither is found.
    const std::optional<Foundation::URL> applicationURL;
    // May be empty.
    const std::string bundleIdentifier;
    const std::string appName;
    const WindowLaunchUtils launchUtils;

    // The first running launch of the application's bundle that owns a window in the window server, else the
    // first such launch of the same stable identifier (the application moved, or has no bundle); null otherwise,
    // so a windowless instance is launched instead.
    std::shared_ptr<NSRunningApplication> findRunningApplication() const;
    // Whether a launch of the application's bundle or identifier runs, with windows or without: opening it again
    // only reopens it.
    bool isApplicationRunning() const;

    // Runs `operation` with the started, completed, failed and cancelled log lines; `method` names it there.
    // Throws `missingBundleIdentifier` when no application was found, the operation's error, or a cancellation
    // error.
    Concurrency::Task<WorkspaceLaunchedWindow> performWindowOperation(WorkspaceWindowLaunchMethod method,
                                                                      WindowOperation operation);
    // `command` in the running application; Command-N expects the window from that process. One that gives no
    // window in time fails as `windowNotOpenable`.
    Concurrency::Task<WorkspaceLaunchedWindow> openNewWindow(WLOpenNewWindow::Command command,
                                                             std::shared_ptr<NSRunningApplication> runningApplication);
    // The template's launch operation, or `open -b` with the saved arguments the template's policy keeps.
    Concurrency::Task<WorkspaceLaunchedWindow> launchApplication();
    // The same, where a running application amounts to a reopen: one that shows windows opens no other on a
    // reopen, so none is asked for, and a reopen that brings no window is no launch that timed out. Both fail as
    // `windowNotOpenable`.
    Concurrency::Task<WorkspaceLaunchedWindow> launchOrReopenApplication();
    // The saved window cannot be had from its running application; `asked`: a command of its template gave none.
    WorkspaceRestoreError windowNotOpenable(bool asked) const;
    Concurrency::Task<std::optional<CGWindowID>> runOpenNewWindowCommand(WLOpenNewWindow::Command command,
                                                                       std::int32_t processIdentifier);
    // The window number the script reports, if any.
    Concurrency::Task<std::optional<CGWindowID>> runScript(WLLaunchApplication operation,
                                                           std::optional<std::int32_t> processIdentifier);

    // The launch scripts used when the window's template has none (or it has no template); "--" keeps a saved
    // argument that starts with "-" from becoming an option of `open`. Without a template "{{args}}" is filled
    // in as a quoted shell array. A template's rendering hands the values over as script arguments instead: there
    // "{{args}}" is a slice of them that only parentheses make an array, and an empty "{{arg}}" would still be
    // one empty document; the arguments are already cut to the template's policy, so one form serves every policy.
    static constexpr std::string_view manyArgumentsLaunchScript = "targetArgs={{args}}\nopen -b {{bundleId}} -- \"${targetArgs[@]}\"";
    static constexpr std::string_view templateLaunchScript = "targetArgs=({{args}})\nopen -b {{bundleId}} -- \"${targetArgs[@]}\"";

    // A script without a template, its "{{args}}", "{{arg}}", "{{bundleId}}" and "{{appName}}" filled in one pass
    // as literals of the language: a quoted shell array or words, an AppleScript list or escaped string content.
    // Other placeholders stay as they are.
    static std::string fillTemplatelessScript(std::string_view script, bool shell,
                                              const std::vector<std::string>& arguments,
                                              const std::string& bundleIdentifier, const std::string& appName);
};

} // namespace Workspace
