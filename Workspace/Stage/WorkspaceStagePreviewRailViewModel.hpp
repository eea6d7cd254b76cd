#pragma once

#include "Workspace/Stage/WorkspaceStageConfiguration.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"

#include <memory>
#include <optional>

namespace Workspace {

class WorkspaceStore;

// Where the rail's four user actions go; the rail's window controller is the one adopter.
class WorkspaceStagePreviewRailActionHandling {
public:
    virtual ~WorkspaceStagePreviewRailActionHandling() = default;
    // A copy of the stored profile whose card was chosen.
    virtual void didSelectProfile(const WorkspaceProfile& profile) = 0;
    virtual void didRequestStash() = 0;
    virtual void didRequestResumeStash() = 0;
    virtual void didRequestCreateWorkspace() = 0;
};

// The rail's observable model, shared by the window controller (which says where and whether the rail shows) and
// the rail's views (which report the rail's measured frame back). Main thread only. Writes notify only real
// changes; the handler is held weakly, so the model never keeps the controller alive.
class WorkspaceStagePreviewRailViewModel {
public:
    explicit WorkspaceStagePreviewRailViewModel(std::shared_ptr<WorkspaceStore> store,
                                                std::weak_ptr<WorkspaceStagePreviewRailActionHandling> actionHandler = {});
    WorkspaceStagePreviewRailViewModel(const WorkspaceStagePreviewRailViewModel&) = delete;
    WorkspaceStagePreviewRailViewModel& operator=(const WorkspaceStagePreviewRailViewModel&) = delete;

    const std::shared_ptr<WorkspaceStore>& store() const { return store_; }
    std::shared_ptr<WorkspaceStagePreviewRailActionHandling> actionHandler() const { return actionHandler_.lock(); }
    void setActionHandler(std::weak_ptr<WorkspaceStagePreviewRailActionHandling> handler) {
        actionHandler_ = std::move(handler);
    }

    WorkspaceStageConfiguration::Edge edge() const;
    void setEdge(WorkspaceStageConfiguration::Edge edge);
    // Points between the screen edge and the rail.
    double gap() const;
    // A NaN counts as a change.
    void setGap(double gap);
    // In bottom-left-origin screen coordinates; none until the rail view measured the rail.
    std::optional<CGRect> railFrame() const;
    void setRailFrame(std::optional<CGRect> frame);
    bool isVisible() const;
    void setIsVisible(bool visible);

    // The first stored profile with this identifier goes to the handler; no match or no handler: nothing.
    void select(const Foundation::UUID& profileID);
    void stash();
    void resumeStash();
    void createWorkspace();

    Observation::ObservationRegistrar& observationRegistrar() const { return registrar_; }

private:
    std::shared_ptr<WorkspaceStore> store_;
    std::weak_ptr<WorkspaceStagePreviewRailActionHandling> actionHandler_;
    mutable Observation::ObservationRegistrar registrar_;
    WorkspaceStageConfiguration::Edge edge_ = WorkspaceStageConfiguration::Edge::left;
    double gap_ = 0;
    std::optional<CGRect> railFrame_;
    bool isVisible_ = false;
};

} // namespace Workspace
