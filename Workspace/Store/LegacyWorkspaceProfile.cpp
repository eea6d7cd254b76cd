/*
 * Reads and writes the flat, one-list form of a profile and converts it to the current form.
 * Conversion tries to turn the window list into a single layout and flags the profile for
 * recording again when it cannot. It works only on the stored values and the displays passed in,
 * without looking at the screens itself.
 */
#include "Workspace/Store/LegacyWorkspaceProfile.hpp"

#include "Workspace/Store/LayoutSnapshotText.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

#include <algorithm>

namespace Workspace {

// Windows all on display "A" give one layout and `needsRerecord` false; windows on "A" and "B", or
// no windows, give no layout and `needsRerecord` true.
WorkspaceProfile LegacyWorkspaceProfile::makeWorkspaceProfile(const std::vector<TargetDisplay>& displays) const {
    std::vector<WorkspaceBinding> layouts;
    // Guards `front()`, which is undefined on an empty list.
    if (!windows.empty()) {
        const auto& display = windows.front().display;
        bool oneDisplay = std::all_of(windows.begin(), windows.end(), [&](const AXWindowSnapshot& window) {
            return window.display.displayIdentifier == display.displayIdentifier;
        });
        // An empty identifier stands for an unknown display, so windows that merely agree on being
        // unknown do not count as sharing one.
        if (!display.displayIdentifier.empty() && oneDisplay) {
            // The constructor gives every window the first window's display record, so windows
            // that agreed on the identifier but differed in, say, the stored frame become uniform.
            // The layout text is kept only on this path.
            layouts.emplace_back(Foundation::UUID(), display, windows, layoutSnapshot);
        }
    }
    // Taken before `layouts` is moved into the profile below; the list's content can no longer be
    // relied on after that.
    bool needsRerecord = layouts.empty();
    return WorkspaceProfile{.id = id,
                            .name = name,
                            .recordedAt = recordedAt,
                            .bindings = std::move(layouts),
                            .displays = displays,
                            .bindingRelationships = {},
                            .sfsymbol = sfsymbol,
                            .symbolColor = std::nullopt,
                            .shortcut = shortcut,
                            .focusWindowID = focusWindowID,
                            .restoreMode = WorkspaceRestoreMode::partial,
                            .launchMissingWindows = true,
                            .restoreOnDisplayConnection = std::nullopt,
                            .needsRerecord = needsRerecord};
}

void to_json(nlohmann::json& json, const LegacyWorkspaceProfile& profile) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(profile.id, {"id"});
    container.encodeForAlternativeKeys(profile.name, {"name"});
    container.encodeForAlternativeKeys(profile.recordedAt, {"recordedAt"});
    container.encodeForAlternativeKeys(profile.windows, {"windows"});
    container.encodeForAlternativeKeys(profile.layoutSnapshot, {"layoutSnapshot"});
    container.encodeForAlternativeKeys(profile.sfsymbol, {"sfsymbol"});
    container.encodeForAlternativeKeys(profile.shortcut, {"shortcut"});
    container.encodeForAlternativeKeys(profile.focusWindowID, {"focusWindowID"});
}

void from_json(const nlohmann::json& json, LegacyWorkspaceProfile& profile) {
    CodingSupport::KeyedDecodingContainer container(json);
    profile.id = container.decodeForAlternativeKeys<Foundation::UUID>({"id"});
    profile.name = container.decodeForAlternativeKeys<std::string>({"name"});
    profile.recordedAt = container.decodeForAlternativeKeys<Finite<Foundation::Date>>({"recordedAt"});
    profile.windows = container.decodeForAlternativeKeys<std::vector<AXWindowSnapshot>>({"windows"});
    // The text reader also accepts an object or array here and turns it into text, so writing the
    // profile again stores a string.
    profile.layoutSnapshot = normalizedLayoutSnapshotText(container);
    profile.sfsymbol = container.decodeForAlternativeKeys<std::optional<std::string>>({"sfsymbol"});
    profile.shortcut = container.decodeForAlternativeKeys<std::optional<KeyboardShortcuts::Shortcut>>({"shortcut"});
    profile.focusWindowID = container.decodeForAlternativeKeys<std::optional<Foundation::UUID>>({"focusWindowID"});
}

} // namespace Workspace
