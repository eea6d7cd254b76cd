/*
 * Builds the list of displays and desktops a profile can restore onto, either from the screens
 * connected now or from JSON. The live path takes a snapshot per screen, asks for its number of
 * desktops and creates that many fresh records. Desktops of both kinds share one list, and the two
 * accessors filter it on demand.
 */
#include "Workspace/Store/TargetDisplay.hpp"

#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"
#include "Workspace/Store/RecordHashing.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace Workspace {

namespace {

// Returns copies in their original order, so changing the result does not change the display's own
// list.
std::vector<TargetDesktop> desktopsWhere(const std::vector<TargetDesktop>& desktops, bool fullScreen) {
    std::vector<TargetDesktop> kept;
    for (const auto& desktop : desktops) {
        if (desktop.isFullScreen == fullScreen) {
            kept.push_back(desktop);
        }
    }
    return kept;
}

} // namespace

std::vector<TargetDesktop> TargetDisplay::regularDesktops() const { return desktopsWhere(desktops, false); }
std::vector<TargetDesktop> TargetDisplay::fullScreenDesktops() const { return desktopsWhere(desktops, true); }

TargetDisplay TargetDisplay::currentDesktopsOf(const WorkspaceDisplaySnapshot& display) {
    TargetDisplay target{display, {}};
    // A count of 2 adds two desktops, each with its own new id and copy of the display; a count of
    // zero or less adds none. Since the ids are new on every call, two calls for the same display
    // give unequal results once it has a desktop.
    for (int count = desktopSpaceCount(display.displayIdentifier); count > 0; --count) {
        target.desktops.push_back(TargetDesktop{Foundation::UUID(), display, false});
    }
    return target;
}

std::vector<TargetDisplay> currentTargetDisplays() {
    std::vector<TargetDisplay> displays;
    for (const auto& snapshot : WorkspaceDisplaySnapshot::currentDisplays()) {
        displays.push_back(TargetDisplay::currentDesktopsOf(snapshot));
    }
    return displays;
}

void to_json(nlohmann::json& json, const TargetDisplay& display) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(display.display, {"display"});
    container.encodeForAlternativeKeys(display.desktops, {"desktops"});
}

void from_json(const nlohmann::json& json, TargetDisplay& display) {
    CodingSupport::KeyedDecodingContainer container(json);
    display.display = container.decodeForAlternativeKeys<WorkspaceDisplaySnapshot>({"display"});
    display.desktops = container.decodeForAlternativeKeysOrDefault<std::vector<TargetDesktop>>({"desktops"}, {});
}

} // namespace Workspace

std::size_t std::hash<Workspace::TargetDisplay>::operator()(const Workspace::TargetDisplay& display) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(display.display);
    // The order of desktops affects the hash, as it does equality.
    Workspace::combineList(hasher, display.desktops);
    return hasher.finalize();
}
