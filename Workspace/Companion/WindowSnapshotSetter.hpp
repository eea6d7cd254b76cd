#pragma once

#include "Workspace/Capture/WindowSnapshotSetting.hpp"

#include <functional>
#include <memory>

namespace Workspace {

// Sends each change to the companion setter its provider offers for that call, else to the Accessibility setter.
// Nothing is cached, and a failing companion setter does not fall back. Main actor.
class WindowSnapshotSetter : public WindowSnapshotSetting {
public:
    using CLIProvider = std::function<std::shared_ptr<WindowSnapshotSetting>()>;

    WindowSnapshotSetter(CLIProvider cliProvider, std::shared_ptr<WindowSnapshotSetting> axSetter);

    // The built-in setter: no companion setter is ever offered; the shared Accessibility operator serves.
    static std::shared_ptr<WindowSnapshotSetter> makeBuiltIn();

    Concurrency::Task<> setFrame(CGRect frame, WindowIdentity window, std::string displayIdentifier) override;
    Concurrency::Task<> setMinimized(bool minimized, WindowIdentity window) override;
    Concurrency::Task<> setFullScreen(bool fullScreen, WindowIdentity window) override;
    Concurrency::Task<> setAppHidden(bool hidden, WindowIdentity window) override;
    Concurrency::Task<> moveToDesktop(WindowIdentity window, std::string spaceUUID,
                                      std::optional<CGRect> frame) override;
    Concurrency::Task<> focus(WindowIdentity window) override;

    const std::shared_ptr<WindowSnapshotSetting>& axSetter() const { return axSetter_; }

private:
    std::shared_ptr<WindowSnapshotSetting> currentSetter() const;

    CLIProvider cliProvider_;
    std::shared_ptr<WindowSnapshotSetting> axSetter_;
};

} // namespace Workspace
