#pragma once

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "Workspace/CreateFlow/WorkspaceCUViewModel.hpp"
#include "Workspace/tests/PlanningTesting.hpp"
#include "Workspace/tests/RecorderTesting.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <memory>
#include <string>
#include <vector>

// The create flow over the recorder's simulated Mac: a store of its own whose runtime forwards to the system's, so a
// test can script or pace the preview read of the live windows.
namespace CreateFlowTesting {

using namespace Workspace;
using Concurrency::Task;
using Concurrency::TestRuntime;

// A window with a fixed identity, so two captures of it compare equal.
inline AXWindowSnapshot fixedWindow(const std::string& bundleIdentifier, int number, CGRect normalized = CGRectZero) {
    auto snapshot = WorkspaceTesting::window(bundleIdentifier);
    Foundation::UUID::Bytes bytes{};
    bytes[0] = static_cast<std::uint8_t>(number);
    bytes[1] = static_cast<std::uint8_t>(bundleIdentifier.size());
    snapshot.uuid = Foundation::UUID(bytes);
    snapshot.normalizedFrame = normalized;
    return snapshot;
}

// A captured desktop `spaceUUID` on `displayIdentifier` with `windowCount` windows of one application.
inline WorkspaceCUSpaceSnapshots option(const std::string& displayIdentifier, const std::string& spaceUUID,
                                        std::int64_t index, int windowCount, bool fullScreen = false) {
    WorkspaceCUSpaceSnapshots snapshot;
    snapshot.display = WorkspaceTesting::display(displayIdentifier);
    snapshot.space = {snapshot.display, index, spaceUUID, fullScreen};
    for (int number = 0; number < windowCount; ++number) {
        auto window = fixedWindow("com.example." + spaceUUID, number + 1);
        window.display = snapshot.display;
        snapshot.liveWindowIDBySnapshotUUID[window.uuid] = static_cast<CGWindowID>(100 + number);
        snapshot.windows.push_back(std::move(window));
    }
    return snapshot;
}

class CreateFlowMac : public RecorderTesting::RecorderMac {
protected:
    CreateFlowMac() {
        // The desktops cache is process-wide; an earlier Mac's list must not answer for this one.
        WindowTools::invalidateDisplaySpacesCache();
        flowStore = WorkspaceStore::make(storeName + "-flow", forwarding, registry, {},
                                         makeTestFolder("flow-stash").appendingPathComponent("stash.json"));
    }

    std::shared_ptr<WorkspaceCUViewModel> makeModel(std::optional<WorkspaceProfile> profile = std::nullopt) {
        return WorkspaceCUViewModel::make(flowStore, std::move(profile));
    }
    std::vector<WorkspaceCUSpaceSnapshots> capture(const std::shared_ptr<WorkspaceCUViewModel>& model) {
        return await(model->captureLiveSpaceSnapshots());
    }
    // A live window as the preview read reports it.
    AXLiveWindowSnapshot liveWindow(CGWindowID windowID, const std::string& spaceUUID, const std::string& displayID,
                                    const std::string& bundleIdentifier, CGRect frame) const {
        AXLiveWindowSnapshot live;
        live.windowID = windowID;
        live.spaceUUID = spaceUUID;
        live.snapshot = WorkspaceTesting::window(bundleIdentifier);
        live.snapshot.frame = frame;
        live.snapshot.display = WorkspaceTesting::display(displayID);
        return live;
    }
    // The preview read answers `windows` from now on.
    void scriptPreview(std::vector<AXLiveWindowSnapshot> windows) {
        forwarding->preview = [windows]() -> Task<std::vector<AXLiveWindowSnapshot>> { co_return windows; };
    }

    std::shared_ptr<PlanningTesting::ForwardingRuntime> forwarding =
        std::make_shared<PlanningTesting::ForwardingRuntime>(runtime);
    std::shared_ptr<WorkspaceStore> flowStore;
};

} // namespace CreateFlowTesting
