#pragma once

#include "VantrelCLI/Model/CLIWindow.hpp"
#include "VantrelCLI/Reply/CLIResponse.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"
#include "Workspace/Capture/WindowSnapshotSetting.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Workspace {

// Changes live windows through the companion's command-line tool. Each call reads the companion's state afresh
// to find the window's reference (the companion's own id, matched by number, pid and process start time), and a
// change counts only when the reply names that reference among the completed windows. Frames come relative to
// the display's work area and are sent in global geometry. Main actor.
class WindowSnapshotCLISetter : public WindowSnapshotSetting {
public:
    using Execute = std::function<Concurrency::Task<VantrelCLI::CLIResponse>(std::vector<std::string>)>;

    explicit WindowSnapshotCLISetter(Execute execute);

    Concurrency::Task<> setFrame(CGRect frame, WindowIdentity window, std::string displayIdentifier) override;
    Concurrency::Task<> setMinimized(bool minimized, WindowIdentity window) override;
    Concurrency::Task<> setFullScreen(bool fullScreen, WindowIdentity window) override;
    Concurrency::Task<> setAppHidden(bool hidden, WindowIdentity window) override;
    Concurrency::Task<> moveToDesktop(WindowIdentity window, std::string spaceUUID,
                                      std::optional<CGRect> frame) override;
    Concurrency::Task<> focus(WindowIdentity window) override;

    // The shortest text that reads back as the same value; whole numbers keep one fractional zero ("100.0").
    static std::string numberText(double value);

private:
    struct ResolvedWindow {
        VantrelCLI::CLIWindow window;
        VantrelCLI::CLIState state;
    };

    Concurrency::Task<ResolvedWindow> companionWindow(WindowIdentity identity);
    Concurrency::Task<> runConfirmedCommand(std::vector<std::string> arguments, std::string windowReference);
    Concurrency::Task<> clearBlockingStates(VantrelCLI::CLIWindow window, bool exitFillScreen, bool exitFullScreen);

    Execute execute_;
};

} // namespace Workspace
