/*
 * Converts a desktop record to and from JSON and hashes it. Reading insists on the display but
 * fills in the other fields when they are absent.
 */
#include "Workspace/Store/TargetDesktop.hpp"

#include "WindowTools/Support/Hasher.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace Workspace {

void to_json(nlohmann::json& json, const TargetDesktop& desktop) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(desktop.id, {"id"});
    container.encodeForAlternativeKeys(desktop.display, {"display"});
    container.encodeForAlternativeKeys(desktop.isFullScreen, {"isFullScreen"});
}

void from_json(const nlohmann::json& json, TargetDesktop& desktop) {
    CodingSupport::KeyedDecodingContainer container(json);
    // The fallback is a fresh random id, so reading the same desktop without an id twice gives two
    // records that compare unequal.
    desktop.id = container.decodeForAlternativeKeysOrDefault<Foundation::UUID>({"id"}, Foundation::UUID());
    desktop.display = container.decodeForAlternativeKeys<WorkspaceDisplaySnapshot>({"display"});
    desktop.isFullScreen = container.decodeForAlternativeKeysOrDefault<bool>({"isFullScreen"}, false);
}

} // namespace Workspace

// Covers the id as well, so two desktops of the same display with different ids count as different
// keys.
std::size_t std::hash<Workspace::TargetDesktop>::operator()(const Workspace::TargetDesktop& desktop) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(desktop.id);
    hasher.combine(desktop.display);
    hasher.combine(desktop.isFullScreen);
    return hasher.finalize();
}
