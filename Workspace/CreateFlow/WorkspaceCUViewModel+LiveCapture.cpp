/*
 * Turns one reading of the on-screen windows into a list of desktops with their recordable
 * windows. captureLiveSpaceSnapshots awaits the window snapshots, then walks the connected screens
 * and the desktops listed for each of them. For each desktop of a known kind, liveCaptureEntry
 * picks out the windows that belong there, with isRecordable deciding which ones count, rewrites
 * their frames against the display and sorts them. Regular desktops of a display come before its
 * full-screen ones, and the two kinds are numbered separately from 0.
 */
#include "Workspace/CreateFlow/WorkspaceCUViewModel.hpp"

#include "Platform/AppKit/NSScreen.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "Workspace/Recorder/RecordedWindowFrame.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>
#include <unordered_map>

namespace Workspace {

namespace {

// x, then y, then window number; a value that is not a number never sorts first.
bool liveCaptureWindowOrder(const std::pair<AXWindowSnapshot, CGWindowID>& a,
                            const std::pair<AXWindowSnapshot, CGWindowID>& b) {
    const CGPoint left = static_cast<const CGRect&>(a.first.frame).origin;
    const CGPoint right = static_cast<const CGRect&>(b.first.frame).origin;
    if (left.x < right.x) {
        return true;
    }
    if (right.x < left.x) {
        return false;
    }
    if (left.y < right.y) {
        return true;
    }
    if (right.y < left.y) {
        return false;
    }
    // The window number settles equal origins, so the result does not depend on the order of the
    // reading. Whole option lists are compared later to decide whether to notify, and a mere
    // reshuffle would count as a change.
    return a.second < b.second;
}

WorkspaceCUSpaceSnapshots liveCaptureEntry(const std::vector<AXLiveWindowSnapshot>& liveWindows,
                                           const WindowTools::DisplaySpace& space, std::int64_t position,
                                           const WorkspaceDisplaySnapshot& display, bool onFullScreenDesktop) {
    const auto key = space.uuid();
    std::vector<std::pair<AXWindowSnapshot, CGWindowID>> prepared;
    // No provider is asked for a full-screen desktop, so its windows are recorded as not floating.
    auto provider = onFullScreenDesktop ? nullptr : WorkspaceEnvironment::provider();
    for (const auto& live : liveWindows) {
        if (live.spaceUUID != key || live.snapshot.display.displayIdentifier != display.displayIdentifier ||
            !WorkspaceCUViewModel::isRecordable(live, onFullScreenDesktop)) {
            continue;
        }
        auto snapshot = live.snapshot;
        // Both frames are replaced together, and the display with them, so the three values in a
        // snapshot refer to the same display as the entry that holds it.
        auto recorded = RecordedWindowFrame::of(snapshot.frame, display);
        snapshot.frame = recorded.frame;
        snapshot.normalizedFrame = recorded.normalizedFrame;
        snapshot.display = display;
        snapshot.isFloating = provider ? provider->isFloating(live.windowID, key).value_or(false) : false;
        prepared.emplace_back(std::move(snapshot), live.windowID);
    }
    std::stable_sort(prepared.begin(), prepared.end(), liveCaptureWindowOrder);

    WorkspaceCUSpaceSnapshots entry;
    entry.space = {display, position, key, onFullScreenDesktop};
    entry.display = display;
    for (auto& [snapshot, windowID] : prepared) {
        // The identifier has to be read before the next line moves the snapshot away.
        entry.liveWindowIDBySnapshotUUID[snapshot.uuid] = windowID;
        entry.windows.push_back(std::move(snapshot));
    }
    return entry;
}

} // namespace

// The window's full-screen state must equal the kind of desktop, so a full-screen window is
// refused on a regular desktop and an ordinary window on a full-screen one.
bool WorkspaceCUViewModel::isRecordable(const AXLiveWindowSnapshot& window, bool onFullScreenDesktop) {
    const auto& snapshot = window.snapshot;
    return window.spaceUUID.has_value() && snapshot.isFullScreen == onFullScreenDesktop && !snapshot.isMinimized &&
           !snapshot.appHidden && !snapshot.display.displayIdentifier.empty() && isValidWindowFrame(snapshot.frame) &&
           !excludedBundleIdentifiers().contains(snapshot.bundleIdentifier());
}

Concurrency::Task<std::vector<WorkspaceCUSpaceSnapshots>> WorkspaceCUViewModel::captureLiveSpaceSnapshots() const {
    auto runtime = store_->runtime();
    auto liveWindows = co_await runtime->previewWindowSnapshots();
    // Everything after the one read runs without suspending, so one capture describes one moment.
    auto screens = NSScreen::screens();
    std::unordered_map<std::string, WindowTools::DisplaySpaces> spacesByDisplay;
    // try_emplace keeps the first entry should a display identifier come up twice.
    for (auto& entry : WindowTools::allDisplaySpaces(true)) {
        spacesByDisplay.try_emplace(entry.displayIdentifier, std::move(entry));
    }
    std::vector<WorkspaceCUSpaceSnapshots> result;
    for (const auto& screen : screens) {
        auto found = spacesByDisplay.find(WindowTools::displayIdentifier(*screen));
        if (found == spacesByDisplay.end()) {
            continue;
        }
        auto display = WorkspaceDisplaySnapshot::fromScreen(*screen);
        // Full-screen entries wait here until the regular ones are in. Types 0, 4, 0 come out as
        // regular 0, regular 1, full-screen 0.
        std::vector<WorkspaceCUSpaceSnapshots> fullScreen;
        std::int64_t regularPosition = 0;
        std::int64_t fullScreenPosition = 0;
        for (const auto& space : found->second.spaces) {
            // A regular desktop is listed even without windows. Types other than 0 and 4 are
            // skipped and take no position in either count.
            if (space.type == 0) {
                result.push_back(liveCaptureEntry(liveWindows, space, regularPosition++, display, false));
            } else if (space.type == 4) {
                // An empty full-screen desktop is not listed but still takes its position.
                auto entry = liveCaptureEntry(liveWindows, space, fullScreenPosition++, display, true);
                if (!entry.windows.empty()) {
                    fullScreen.push_back(std::move(entry));
                }
            }
        }
        result.insert(result.end(), std::make_move_iterator(fullScreen.begin()),
                      std::make_move_iterator(fullScreen.end()));
    }
    co_return result;
}

} // namespace Workspace
