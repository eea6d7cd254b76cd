#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

// A source of live windows. Arguments are taken by value: they live in the coroutine's frame.
class WindowSnapshotProviding {
public:
    virtual ~WindowSnapshotProviding() = default;

    // Every current window the source can describe.
    virtual Concurrency::Task<std::vector<AXLiveWindowSnapshot>> captureSnapshots() = 0;
    // The windows of the running applications with this bundle identifier.
    virtual Concurrency::Task<std::vector<AXLiveWindowSnapshot>> applicationSnapshots(std::string bundleIdentifier) = 0;
    // One window; nothing when it is gone or cannot be verified. The bundle identifier is a hint.
    virtual Concurrency::Task<std::optional<AXLiveWindowSnapshot>> windowSnapshot(CGWindowID windowID,
                                                                                 std::string bundleIdentifier) = 0;
    // The visible windows of every desktop, for previews.
    virtual Concurrency::Task<std::vector<AXLiveWindowSnapshot>> previewSnapshots() = 0;
    // The windows of the last inventory and those registered as launched since, read again; only those in
    // `windowIDs` when given.
    virtual Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    refreshSnapshots(std::optional<std::set<CGWindowID>> windowIDs) = 0;
    // A window this system opened itself, so that later reads may judge it by that identity.
    virtual void registerLaunchedWindow(CGWindowID windowID, std::int32_t pid,
                                        std::optional<Foundation::Date> processLaunchDate) = 0;
    // The processes whose Accessibility did not answer in the last full capture (a hung application): their
    // windows may be missing from it or read only from the window server. None for a source that cannot tell.
    virtual std::set<std::int32_t> unresponsiveProcesses() const { return {}; }
};

} // namespace Workspace
