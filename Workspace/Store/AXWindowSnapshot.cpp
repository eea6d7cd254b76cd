/*
 * Carries window records to and from JSON, hashes them, and refreshes the application details of a
 * window during capture. Encoding and decoding must use the same keys, or a value written will not
 * be found on reading. The field lists in to_json, from_json and the hash are kept by hand, while
 * equality is defaulted and picks up new fields by itself. A new field therefore needs a line in
 * both JSON functions to survive saving.
 */
#include "Workspace/Store/AXWindowSnapshot.hpp"

#include "Workspace/Store/RecordHashing.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace Workspace {

// Takes the snapshot by value, so the caller's own copy is untouched unless it is moved in. Only
// appInfo is replaced; with a pid of 0 or below, or no running process for it, the given appInfo
// stays.
AXWindowSnapshot AXWindowSnapshot::withLiveApplicationInfo(AXWindowSnapshot snapshot) {
    if (snapshot.appInfo.pid > 0) {
        if (auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(snapshot.appInfo.pid)) {
            snapshot.appInfo = WindowTools::ApplicationInfo::fromRunningApplication(*application);
        }
    }
    return snapshot;
}

void to_json(nlohmann::json& json, const AXWindowSnapshot& snapshot) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(snapshot.uuid, {"uuid"});
    container.encodeForAlternativeKeys(snapshot.appInfo, {"appInfo"});
    container.encodeForAlternativeKeys(snapshot.rootPid, {"rootPid"});
    container.encodeForAlternativeKeys(snapshot.frame, {"frame"});
    container.encodeForAlternativeKeys(snapshot.logicalFrame, {"logicalFrame"});
    container.encodeForAlternativeKeys(snapshot.normalizedFrame, {"normalizedFrame"});
    container.encodeForAlternativeKeys(snapshot.display, {"display"});
    container.encodeForAlternativeKeys(snapshot.isMinimized, {"isMinimized"});
    container.encodeForAlternativeKeys(snapshot.isFullScreen, {"isFullScreen"});
    container.encodeForAlternativeKeys(snapshot.isFilledScreen, {"isFilledScreen"});
    container.encodeForAlternativeKeys(snapshot.appHidden, {"appHidden"});
    container.encodeForAlternativeKeys(snapshot.isFloating, {"isFloating"});
    container.encodeForAlternativeKeys(snapshot.openArgs, {"openArgs"});
    container.encodeForAlternativeKeys(snapshot.title, {"title"});
}

// Assigns each field, so a reused snapshot keeps nothing from its earlier contents once this
// completes. The application details come from the record as stored, without a look at running
// processes.
void from_json(const nlohmann::json& json, AXWindowSnapshot& snapshot) {
    CodingSupport::KeyedDecodingContainer container(json);
    snapshot.uuid = container.decodeForAlternativeKeysOrDefault<Foundation::UUID>({"uuid"}, Foundation::UUID());
    snapshot.appInfo = container.decodeForAlternativeKeysOrDefault<WindowTools::ApplicationInfo>({"appInfo"}, {});
    // The fallback is -1, the mark for an unknown process, because 0 would read as a real number.
    snapshot.rootPid = container.decodeForAlternativeKeysOrDefault<std::int32_t>({"rootPid"}, -1);
    snapshot.frame = container.decodeForAlternativeKeysOrDefault<Finite<CGRect>>({"frame"}, {});
    // Read as an optional, so a window without a reported logical frame stays distinct from one
    // that has a frame.
    snapshot.logicalFrame = container.decodeForAlternativeKeys<std::optional<Finite<CGRect>>>({"logicalFrame"});
    snapshot.normalizedFrame = container.decodeForAlternativeKeysOrDefault<Finite<CGRect>>({"normalizedFrame"}, {});
    snapshot.display =
        container.decodeForAlternativeKeysOrDefault<WorkspaceDisplaySnapshot>({"display"}, WorkspaceDisplaySnapshot::empty());
    snapshot.isMinimized = container.decodeForAlternativeKeysOrDefault<bool>({"isMinimized"}, false);
    snapshot.isFullScreen = container.decodeForAlternativeKeysOrDefault<bool>({"isFullScreen"}, false);
    snapshot.isFilledScreen = container.decodeForAlternativeKeysOrDefault<bool>({"isFilledScreen"}, false);
    snapshot.appHidden = container.decodeForAlternativeKeysOrDefault<bool>({"appHidden"}, false);
    snapshot.isFloating = container.decodeForAlternativeKeysOrDefault<bool>({"isFloating"}, false);
    snapshot.openArgs = container.decodeForAlternativeKeysOrDefault<AppOpenNewWindowArgs>({"openArgs"}, {});
    snapshot.title = container.decodeForAlternativeKeys<std::optional<std::string>>({"title"});
}

} // namespace Workspace

// Covers the same fields as operator==, so equal snapshots hash equally. Title, frame and flags
// take part, which means a snapshot must not be changed while it is a key in an unordered
// container. The function is noexcept: an exception from a nested hash would end the program.
std::size_t std::hash<Workspace::AXWindowSnapshot>::operator()(const Workspace::AXWindowSnapshot& snapshot) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(snapshot.uuid);
    hasher.combine(snapshot.appInfo);
    hasher.combine(snapshot.rootPid);
    hasher.combine(snapshot.frame);
    // Optional fields go through a helper that takes the optional itself, so the value needn't be
    // present here.
    Workspace::combineOptional(hasher, snapshot.logicalFrame);
    hasher.combine(snapshot.normalizedFrame);
    hasher.combine(snapshot.display);
    for (bool flag : {snapshot.isMinimized, snapshot.isFullScreen, snapshot.isFilledScreen, snapshot.appHidden,
                      snapshot.isFloating}) {
        hasher.combine(flag);
    }
    hasher.combine(snapshot.openArgs);
    Workspace::combineOptional(hasher, snapshot.title);
    return hasher.finalize();
}
