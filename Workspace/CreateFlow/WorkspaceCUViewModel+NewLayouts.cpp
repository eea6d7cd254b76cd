/*
 * Finds the live desktops a profile does not hold yet and records chosen ones into it as further
 * layouts. newLiveOptions keeps the options whose windows match no binding, a question liveOption
 * answers by pairing live windows with saved ones. addLayouts checks the choice, awaits the
 * recorder, checks what came back, and only then changes the profile and the window registry. That
 * order is what leaves both untouched when a step fails.
 */
#include "Workspace/CreateFlow/WorkspaceCUViewModel.hpp"

#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Workspace {

namespace {

bool newLayoutValuesMatch(double a, double b) {
    return std::fabs(a - b) <= WorkspaceCUViewModel::frameMatchTolerance;
}

// Same application, same full-screen state and the same place within the tolerance.
bool newLayoutWindowsAlike(const AXWindowSnapshot& a, const AXWindowSnapshot& b) {
    const CGRect& left = a.normalizedFrame;
    const CGRect& right = b.normalizedFrame;
    return a.bundleIdentifier() == b.bundleIdentifier() && a.isFullScreen == b.isFullScreen &&
           newLayoutValuesMatch(left.origin.x, right.origin.x) && newLayoutValuesMatch(left.origin.y, right.origin.y) &&
           newLayoutValuesMatch(left.size.width, right.size.width) &&
           newLayoutValuesMatch(left.size.height, right.size.height);
}

} // namespace

// Compares windows only, not the display or the desktop, so the same arrangement on another
// display still matches. Taking the first fit would not do. Let windows differ only in x, saved at
// 0.500 and 0.508, live at 0.504 and 0.496: the first saved window fits both live ones and takes
// 0.504, the second fits only 0.504, so the first must move over to 0.496.
bool WorkspaceCUViewModel::liveOption(const WorkspaceCUSpaceSnapshots& option, const WorkspaceBinding& binding) {
    const auto& live = option.windows;
    const auto& saved = binding.windows;
    // With equal counts, a place for each saved window also uses up the live ones, so no extra
    // window goes unnoticed. Two empty lists match.
    if (live.size() != saved.size()) {
        return false;
    }
    std::vector<std::vector<std::size_t>> candidates(saved.size());
    for (std::size_t s = 0; s < saved.size(); ++s) {
        for (std::size_t l = 0; l < live.size(); ++l) {
            if (newLayoutWindowsAlike(saved[s], live[l])) {
                candidates[s].push_back(l);
            }
        }
    }
    // Augmenting paths: alike windows may be recorded in any order, and each live window stands for one saved one.
    std::vector<std::optional<std::size_t>> holderOfLive(live.size());
    std::function<bool(std::size_t, std::vector<bool>&)> place = [&](std::size_t s, std::vector<bool>& visited) {
        for (auto l : candidates[s]) {
            if (visited[l]) {
                continue;
            }
            visited[l] = true;
            // A live window is taken if it is free or if its present holder can be placed
            // elsewhere. The recursive call has then already recorded the holder's new place.
            if (!holderOfLive[l] || place(*holderOfLive[l], visited)) {
                holderOfLive[l] = s;
                return true;
            }
        }
        return false;
    };
    for (std::size_t s = 0; s < saved.size(); ++s) {
        // Each search needs fresh marks. Within one search they keep a live window from being
        // tried twice, which is what ends the recursion.
        std::vector<bool> visited(live.size(), false);
        if (!place(s, visited)) {
            return false;
        }
    }
    return true;
}

std::vector<WorkspaceCUSpaceSnapshots> WorkspaceCUViewModel::newLiveOptions(const WorkspaceProfile& profile) const {
    std::vector<WorkspaceCUSpaceSnapshots> fresh;
    for (const auto& option : liveOptions()) {
        if (option.windows.empty()) {
            continue;
        }
        bool known = std::any_of(profile.bindings.begin(), profile.bindings.end(),
                                 [&](const WorkspaceBinding& binding) { return liveOption(option, binding); });
        if (!known) {
            fresh.push_back(option);
        }
    }
    return fresh;
}

Concurrency::Task<std::optional<std::vector<Foundation::UUID>>>
WorkspaceCUViewModel::addLayouts(std::set<std::string> optionIDs, WorkspaceProfile& profile) {
    // Keeps the model alive across the await. The profile is held by reference only, so the caller
    // must keep it alive until the task ends.
    auto self = shared_from_this();
    std::vector<WorkspaceCUSpaceSnapshots> chosen;
    for (const auto& option : liveOptions()) {
        if (optionIDs.contains(option.id()) && !option.windows.empty()) {
            chosen.push_back(option);
        }
    }
    // One identifier that is unknown or belongs to an empty desktop fails the whole request: three
    // asked for and two found adds nothing.
    if (chosen.empty() || chosen.size() != optionIDs.size()) {
        co_return std::nullopt;
    }
    std::vector<std::string> spaceUUIDs;
    for (const auto& option : chosen) {
        if (!isStillInPlace(option)) {
            co_return std::nullopt;
        }
        spaceUUIDs.push_back(option.space.spaceUUID);
    }
    std::set<Foundation::UUID> excluding;
    for (const auto& window : profile.allWindows()) {
        excluding.insert(window.uuid);
    }
    auto recorder = store_->recorder();
    if (!recorder) {
        co_return std::nullopt;
    }
    auto captured = co_await recorder->captureLayouts(std::move(spaceUUIDs), std::move(excluding));
    // A sheet closed meanwhile wants nothing of this capture.
    if (Concurrency::isCancelled() || !captured || captured->bindings.empty()) {
        co_return std::nullopt;
    }
    // All bindings are checked before the first is appended, so an empty one cannot leave the
    // profile half extended.
    for (const auto& binding : captured->bindings) {
        if (binding.windows.empty()) {
            co_return std::nullopt;
        }
    }
    std::vector<Foundation::UUID> added;
    for (const auto& binding : captured->bindings) {
        added.push_back(binding.id);
        profile.bindings.push_back(binding);
    }
    // One hold: a claim a restore takes between the read and the write must not be released by it.
    store_->windowIDRegistry()->withLock([&](WorkspaceWindowIDRegistry::Locked& registry) {
        // Starts from the numbers already registered so that they are written back too. For a
        // snapshot present in both, the captured number wins.
        auto merged = registry.windowIDs(profile.id);
        for (const auto& [snapshotUUID, windowID] : captured->mappingsBySnapshotUUID) {
            merged[snapshotUUID] = windowID;
        }
        registry.replaceWindowIDs(profile.id, merged);
    });
    co_return added;
}

} // namespace Workspace
