#pragma once

#include "Workspace/Capture/AXWindowSnapshotStateProviding.hpp"

namespace Workspace {

// The state source over the live system. Holds nothing: every read asks the system afresh.
class SystemAXWindowSnapshotState final : public AXWindowSnapshotStateProviding {
public:
    AXWindowSnapshotAttributes readWindowAttributes(const AXUIElementRef& element, std::int32_t pid,
                                                    CGWindowID windowID) const override;
    WindowServerStateTable readWindowServerState(const std::set<CGWindowID>& windowIDs) const override;
    WindowStateTable readWindowStates(const std::set<CGWindowID>& windowIDs) const override;
    // The reads of one worker thread go to it as one job.
    Concurrency::Task<std::map<CGWindowID, AXWindowSnapshotAttributes>>
    windowAttributes(std::vector<WindowAttributesRequest> windows) const override;
    Concurrency::Task<WindowServerStateTable>
    windowServerState(std::set<CGWindowID> windowIDs) const override;
    std::optional<SpaceWindowMap> orderedInWindowIDsBySpace() const override;
    Concurrency::Task<WindowStateTable> windowStates(std::set<CGWindowID> windowIDs) const override;
    Concurrency::Task<std::vector<WindowTools::DisplaySpaces>> displaySpaces() const override;
    Concurrency::Task<std::optional<WindowTools::CGWindowInfo>>
    verifiedWindowInfo(WindowIdentity identity) const override;
};

} // namespace Workspace
