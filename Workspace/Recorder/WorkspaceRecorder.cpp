#include "Workspace/Recorder/WorkspaceRecorder.hpp"

#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Workspace {

WorkspaceRecorder::WorkspaceRecorder(const std::shared_ptr<WorkspaceStore>& store,
                                     std::shared_ptr<WorkspaceRuntime> runtime,
                                     std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry)
    : store_(store), runtime_(std::move(runtime)), windowIDRegistry_(std::move(windowIDRegistry)) {}

std::shared_ptr<WorkspaceRecorder> WorkspaceRecorder::make(const std::shared_ptr<WorkspaceStore>& store) {
    return std::shared_ptr<WorkspaceRecorder>(
        new WorkspaceRecorder(store, store->runtime(), store->windowIDRegistry()));
}

void WorkspaceRecorder::registerWithStore() {
    WorkspaceStore::setRecorderFactory(
        [](const std::shared_ptr<WorkspaceStore>& store) { return WorkspaceRecorder::make(store); });
}

const std::set<std::string>& WorkspaceRecorder::excludedBundleIdentifiers() {
    return Workspace::excludedBundleIdentifiers();
}

std::optional<TargetDisplay> WorkspaceRecorder::trimTargetDisplay(const TargetDisplay& display,
                                                                  const std::set<Foundation::UUID>& keepingDesktopIDs) {
    std::vector<TargetDesktop> keptFullScreen;
    for (const auto& desktop : display.fullScreenDesktops()) {
        if (keepingDesktopIDs.contains(desktop.id)) {
            keptFullScreen.push_back(desktop);
        }
    }
    auto regular = display.regularDesktops();
    // Regular desktops keep their positions up to the last kept one, bound or not: a restore counts them.
    auto lastKept = regular.size();
    for (auto index = regular.size(); index > 0; --index) {
        if (keepingDesktopIDs.contains(regular[index - 1].id)) {
            lastKept = index - 1;
            break;
        }
    }
    if (lastKept == regular.size() && keptFullScreen.empty()) {
        return std::nullopt;
    }
    TargetDisplay trimmed{display.display, {}};
    if (lastKept < regular.size()) {
        trimmed.desktops.assign(regular.begin(), regular.begin() + static_cast<std::ptrdiff_t>(lastKept) + 1);
    }
    trimmed.desktops.insert(trimmed.desktops.end(), keptFullScreen.begin(), keptFullScreen.end());
    return trimmed;
}

} // namespace Workspace
