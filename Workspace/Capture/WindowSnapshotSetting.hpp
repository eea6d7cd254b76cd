#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Workspace/Capture/WindowIdentity.hpp"

#include <optional>
#include <string>

namespace Workspace {

// A mutator of live windows, each addressed by its identity. Implementations fail with `WorkspaceRestoreError`
// when the window no longer matches its identity and, for everything but the focus, when the change does not
// take effect. Arguments are taken by value: they live in the coroutine's frame.
class WindowSnapshotSetting {
public:
    virtual ~WindowSnapshotSetting() = default;

    // `frame` is relative to the top-left corner of the display's visible frame, y downwards.
    virtual Concurrency::Task<> setFrame(CGRect frame, WindowIdentity window, std::string displayIdentifier) = 0;
    virtual Concurrency::Task<> setMinimized(bool minimized, WindowIdentity window) = 0;
    virtual Concurrency::Task<> setFullScreen(bool fullScreen, WindowIdentity window) = 0;
    virtual Concurrency::Task<> setAppHidden(bool hidden, WindowIdentity window) = 0;
    // Moves the window to the desktop and, with a frame, places it there.
    virtual Concurrency::Task<> moveToDesktop(WindowIdentity window, std::string spaceUUID,
                                              std::optional<CGRect> frame) = 0;
    virtual Concurrency::Task<> focus(WindowIdentity window) = 0;
};

} // namespace Workspace
