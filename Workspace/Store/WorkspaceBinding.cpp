/*
 * Holds the behaviour of a recorded layout: building it from windows, telling whether it is full
 * screen, JSON and hashing. Building a layout overwrites the display of each window, while reading
 * goes through the default constructor and assigns the fields directly, so stored window displays
 * stay as they were.
 */
#include "Workspace/Store/WorkspaceBinding.hpp"

#include "Workspace/Store/LayoutSnapshotText.hpp"
#include "Workspace/Store/RecordHashing.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

#include <algorithm>

namespace Workspace {

WorkspaceBinding::WorkspaceBinding(Foundation::UUID id, WorkspaceDisplaySnapshot displaySnapshot,
                                   std::vector<AXWindowSnapshot> windows, std::optional<std::string> layoutSnapshot)
    : id(id), displaySnapshot(std::move(displaySnapshot)), windows(std::move(windows)),
      layoutSnapshot(std::move(layoutSnapshot)) {
    // `this->` matters: the parameters of the same names have already been moved from, so the loop
    // has to use the members.
    for (auto& window : this->windows) {
        window.display = this->displaySnapshot;
    }
}

// The empty check is needed because `all_of` is true for an empty list, which would make a layout
// without windows count as full screen.
bool WorkspaceBinding::isFullScreen() const {
    return !windows.empty() &&
           std::all_of(windows.begin(), windows.end(), [](const AXWindowSnapshot& window) { return window.isFullScreen; });
}

void to_json(nlohmann::json& json, const WorkspaceBinding& binding) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(binding.id, {"id"});
    container.encodeForAlternativeKeys(binding.displaySnapshot, {"displaySnapshot"});
    container.encodeForAlternativeKeys(binding.windows, {"windows"});
    container.encodeForAlternativeKeys(binding.layoutSnapshot, {"layoutSnapshot"});
}

void from_json(const nlohmann::json& json, WorkspaceBinding& binding) {
    CodingSupport::KeyedDecodingContainer container(json);
    binding.id = container.decodeForAlternativeKeys<Foundation::UUID>({"id"});
    binding.displaySnapshot = container.decodeForAlternativeKeys<WorkspaceDisplaySnapshot>({"displaySnapshot"});
    binding.windows = container.decodeForAlternativeKeys<std::vector<AXWindowSnapshot>>({"windows"});
    // Takes the whole container rather than one key because the text may sit under several keys
    // and need not be a string.
    binding.layoutSnapshot = normalizedLayoutSnapshotText(container);
}

} // namespace Workspace

std::size_t std::hash<Workspace::WorkspaceBinding>::operator()(const Workspace::WorkspaceBinding& binding) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(binding.id);
    hasher.combine(binding.displaySnapshot);
    Workspace::combineList(hasher, binding.windows);
    Workspace::combineOptional(hasher, binding.layoutSnapshot);
    return hasher.finalize();
}
