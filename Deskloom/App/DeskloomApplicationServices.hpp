#pragma once

#include "Deskloom/DeskloomBootstrap.hpp"

namespace Deskloom {

// What the running application is made of beyond the bootstrap's own defaults.
struct DeskloomApplicationServices {
    // Once, before the bootstrap: the engine's factories and runtime, and the views the engine reaches through
    // hooks (the restore overlay, the create flow, the stash panels, the stage rail, alerts, the permission
    // assistant).
    static void registerAll();
    // The bootstrap's services in the application: the host's toasts.
    static DeskloomBootstrap::Services standard();
    // The continuity toast: no icon, 3 s, at the top centre 80 points down.
    static void showRestoreSucceededToast(const std::string& message, const std::shared_ptr<NSScreen>& screen);
};

} // namespace Deskloom
