#pragma once

#include "Deskloom/DeskloomWorkspaceEnvironmentProvider.hpp"

namespace Deskloom {

// How the host shows the engine's short messages: no icon, 2.5 s, at the top centre 80 points down.
struct DeskloomToastPresenter {
    static constexpr double duration = 2.5;
    static constexpr double topOffset = 80;

    static void show(const std::string& message, const std::shared_ptr<NSScreen>& screen);
    // `show` as the provider's toast presenter.
    static DeskloomWorkspaceEnvironmentProvider::ToastPresenter presenter() { return &show; }
};

} // namespace Deskloom
