#pragma once

#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Restore/WorkspaceRestorePlan.hpp"
#include "Workspace/Restore/WorkspaceWindowLaunchMethod.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"

#include <variant>

namespace Workspace {

// What a restore does for one saved window: reuse a claimed live window under its plan, or bring up a window.
struct WorkspacePlannedWindowAction {
    struct Existing {
        WorkspaceRestorePlan plan;
        AXLiveWindowSnapshot liveWindow;
        friend bool operator==(const Existing&, const Existing&) = default;
    };
    struct Launch {
        AXWindowSnapshot snapshot;
        WorkspaceWindowLaunchMethod method;
        friend bool operator==(const Launch&, const Launch&) = default;
    };

    std::variant<Existing, Launch> value;

    static WorkspacePlannedWindowAction existing(WorkspaceRestorePlan plan, AXLiveWindowSnapshot liveWindow) {
        return {Existing{std::move(plan), std::move(liveWindow)}};
    }
    static WorkspacePlannedWindowAction launch(AXWindowSnapshot snapshot, WorkspaceWindowLaunchMethod method) {
        return {Launch{std::move(snapshot), std::move(method)}};
    }

    const Existing* asExisting() const { return std::get_if<Existing>(&value); }
    const Launch* asLaunch() const { return std::get_if<Launch>(&value); }

    friend bool operator==(const WorkspacePlannedWindowAction&, const WorkspacePlannedWindowAction&) = default;
};

} // namespace Workspace
