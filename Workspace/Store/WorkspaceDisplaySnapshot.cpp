/*
 * Captures connected screens as plain records, finds the name to show for a recorded display, and
 * handles JSON and hashing. The records are copies taken at one moment, whereas name lookups go
 * back to the connected screens on each call and match them by identifier.
 */
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Workspace/Store/RecordHashing.hpp"
#include "Workspace/Store/RecordCoding.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace Workspace {

const WorkspaceDisplaySnapshot& WorkspaceDisplaySnapshot::empty() {
    // Created once on first use and shared by all callers, so the returned reference stays valid
    // between calls.
    static const WorkspaceDisplaySnapshot snapshot;
    return snapshot;
}

WorkspaceDisplaySnapshot WorkspaceDisplaySnapshot::fromScreen(const NSScreen& screen) {
    // The values are matched to fields by position, so they must follow the declaration order; the
    // two frames have the same type, and swapping them would still compile. A non-finite frame or
    // scale throws.
    return WorkspaceDisplaySnapshot{WindowTools::displayIdentifier(screen), screen.localizedName(), screen.frame(),
                                    screen.visibleFrame(), screen.backingScaleFactor()};
}

std::vector<WorkspaceDisplaySnapshot> WorkspaceDisplaySnapshot::currentDisplays() {
    std::vector<WorkspaceDisplaySnapshot> displays;
    for (const auto& screen : NSScreen::screens()) {
        displays.push_back(fromScreen(*screen));
    }
    return displays;
}

// A connected screen's current name wins over the stored one, so a display renamed since recording
// shows its new name.
std::optional<std::string> WorkspaceDisplaySnapshot::resolvedName() const {
    for (const auto& screen : NSScreen::screens()) {
        if (WindowTools::displayIdentifier(*screen) == displayIdentifier) {
            return screen->localizedName();
        }
    }
    return name;
}

// A matching screen with an empty name ends the lookup, so the placeholder is used even if a name
// was stored. A disconnected display with the stored name "Desk" gives "Desk".
std::string WorkspaceDisplaySnapshot::displayName() const {
    auto resolved = resolvedName();
    if (resolved && !resolved->empty()) {
        return *resolved;
    }
    return Foundation::localizedString("Unknown display");
}

void to_json(nlohmann::json& json, const WorkspaceDisplaySnapshot& snapshot) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(snapshot.displayIdentifier, {"displayIdentifier"});
    container.encodeForAlternativeKeys(snapshot.name, {"name"});
    container.encodeForAlternativeKeys(snapshot.frame, {"frame"});
    container.encodeForAlternativeKeys(snapshot.visibleFrame, {"visibleFrame"});
    container.encodeForAlternativeKeys(snapshot.backingScaleFactor, {"backingScaleFactor"});
}

void from_json(const nlohmann::json& json, WorkspaceDisplaySnapshot& snapshot) {
    CodingSupport::KeyedDecodingContainer container(json);
    snapshot.displayIdentifier = container.decodeForAlternativeKeys<std::string>({"displayIdentifier"});
    snapshot.name = container.decodeForAlternativeKeys<std::optional<std::string>>({"name"});
    snapshot.frame = container.decodeForAlternativeKeys<Finite<CGRect>>({"frame"});
    snapshot.visibleFrame = container.decodeForAlternativeKeys<Finite<CGRect>>({"visibleFrame"});
    // Goes through the lenient number reader, so the text "2" is accepted as 2.0, while a missing
    // or infinite scale fails the whole snapshot.
    snapshot.backingScaleFactor = RecordCoding::requiredFiniteNumber(container, {"backingScaleFactor"});
}

} // namespace Workspace

std::size_t std::hash<Workspace::WorkspaceDisplaySnapshot>::operator()(
    const Workspace::WorkspaceDisplaySnapshot& snapshot) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(snapshot.displayIdentifier);
    Workspace::combineOptional(hasher, snapshot.name);
    // Frames hash in standardised form to agree with equality: x 10 with width -10 hashes like x 0
    // with width 10.
    hasher.combine(snapshot.frame);
    hasher.combine(snapshot.visibleFrame);
    hasher.combine(snapshot.backingScaleFactor);
    return hasher.finalize();
}
