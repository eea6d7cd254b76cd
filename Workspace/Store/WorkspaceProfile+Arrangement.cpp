/*
 * Queries and edits a profile held as three lists: displays with their desktops, layouts
 * (bindings), and relationships that join a layout's id to a desktop's id. Because the links are
 * plain ids, removing a desktop must also drop its relationships. New relationships are made by
 * assign, which clears both ends first; moveBinding and attachRecordedBinding build on it. Regular
 * desktops are added ahead of full-screen ones and are located by their index within a display.
 * Layouts that have windows but no existing desktop form the unassigned pool, which follows the
 * order of bindings.
 */
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <algorithm>

namespace Workspace {

namespace {

// Counted per display, without full-screen desktops, and enforced by addDesktop.
constexpr std::size_t maximumRegularDesktops = 16;

std::size_t regularCount(const TargetDisplay& display) {
    return static_cast<std::size_t>(std::count_if(display.desktops.begin(), display.desktops.end(),
                                                  [](const TargetDesktop& desktop) { return !desktop.isFullScreen; }));
}

// Regular desktops go just before the first full-screen one.
TargetDesktop& insertRegularDesktop(TargetDisplay& display, const WorkspaceDisplaySnapshot& snapshot) {
    auto firstFullScreen = std::find_if(display.desktops.begin(), display.desktops.end(),
                                        [](const TargetDesktop& desktop) { return desktop.isFullScreen; });
    // Without a full-screen desktop the position is end() and this appends. With regular A and B
    // and full-screen F, a new N gives A, B, N, F, so A and B keep indexes 0 and 1.
    return *display.desktops.insert(firstFullScreen, TargetDesktop{Foundation::UUID(), snapshot, false});
}

} // namespace

std::vector<TargetDesktop> WorkspaceProfile::allDesktops() const {
    std::vector<TargetDesktop> desktops;
    for (const auto& display : displays) {
        desktops.insert(desktops.end(), display.desktops.begin(), display.desktops.end());
    }
    return desktops;
}

std::vector<AXWindowSnapshot> WorkspaceProfile::allWindows() const {
    std::vector<AXWindowSnapshot> windows;
    for (const auto& layout : bindings) {
        windows.insert(windows.end(), layout.windows.begin(), layout.windows.end());
    }
    return windows;
}

bool WorkspaceProfile::hasDesktop(const Foundation::UUID& desktopID) const {
    for (const auto& display : displays) {
        for (const auto& desktop : display.desktops) {
            if (desktop.id == desktopID) {
                return true;
            }
        }
    }
    return false;
}

// The pointer leads into bindings, so it must not be held across a change to that list. An unknown
// id gives null.
const WorkspaceBinding* WorkspaceProfile::binding(const Foundation::UUID& bindingID) const {
    auto found = std::find_if(bindings.begin(), bindings.end(),
                              [&](const WorkspaceBinding& layout) { return layout.id == bindingID; });
    return found == bindings.end() ? nullptr : &*found;
}

// Checks the desktop end only; the layout id is not looked up.
std::vector<BindingRelationship> WorkspaceProfile::validRelationships() const {
    std::vector<BindingRelationship> valid;
    for (const auto& relationship : bindingRelationships) {
        if (hasDesktop(relationship.desktopID)) {
            valid.push_back(relationship);
        }
    }
    return valid;
}

std::vector<WorkspaceBinding> WorkspaceProfile::unassignedBindings() const {
    std::set<Foundation::UUID> assigned;
    for (const auto& relationship : validRelationships()) {
        assigned.insert(relationship.bindingID);
    }
    std::vector<WorkspaceBinding> unassigned;
    for (const auto& layout : bindings) {
        // A layout without windows is left out even when nothing is assigned to it. One whose
        // relationship names a missing desktop counts as unassigned, because validRelationships
        // dropped that relationship.
        if (!layout.windows.empty() && !assigned.contains(layout.id)) {
            unassigned.push_back(layout);
        }
    }
    return unassigned;
}

std::optional<TargetDesktop> WorkspaceProfile::targetDesktop(const Foundation::UUID& bindingID) const {
    // Only the layout's first relationship counts.
    auto relationship = std::find_if(bindingRelationships.begin(), bindingRelationships.end(),
                                     [&](const BindingRelationship& r) { return r.bindingID == bindingID; });
    // An empty result has two causes: no relationship here, or a desktop that no display lists, at
    // the end. resolveSpace must tell them apart, so it looks for the relationship itself.
    if (relationship == bindingRelationships.end()) {
        return std::nullopt;
    }
    for (const auto& display : displays) {
        for (const auto& desktop : display.desktops) {
            if (desktop.id == relationship->desktopID) {
                return desktop;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> WorkspaceProfile::desktopIndex(const Foundation::UUID& desktopID) const {
    for (const auto& display : displays) {
        auto listed = std::find_if(display.desktops.begin(), display.desktops.end(),
                                   [&](const TargetDesktop& desktop) { return desktop.id == desktopID; });
        if (listed == display.desktops.end()) {
            continue;
        }
        // Counting starts at zero for each display and skips full-screen desktops. In regular A,
        // full-screen F, regular B, A gets 0 and B gets 1, while F has no index and gives nothing.
        std::int64_t index = 0;
        for (const auto& desktop : display.desktops) {
            if (desktop.isFullScreen) {
                continue;
            }
            if (desktop.id == desktopID) {
                return index;
            }
            ++index;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::set<std::string> WorkspaceProfile::requiredDisplayIdentifiers() const {
    std::set<std::string> identifiers;
    if (restoreMode == WorkspaceRestoreMode::full) {
        for (const auto& display : displays) {
            if (!display.desktops.empty()) {
                identifiers.insert(display.display.displayIdentifier);
            }
        }
        return identifiers;
    }
    // Outside full mode a display is needed only when a layout with windows is mapped to one of
    // its desktops. Relationships with unknown or empty layouts add nothing.
    std::set<Foundation::UUID> occupiedDesktops;
    for (const auto& relationship : bindingRelationships) {
        const auto* layout = binding(relationship.bindingID);
        if (layout && !layout->windows.empty()) {
            occupiedDesktops.insert(relationship.desktopID);
        }
    }
    for (const auto& display : displays) {
        for (const auto& desktop : display.desktops) {
            if (occupiedDesktops.contains(desktop.id)) {
                identifiers.insert(display.display.displayIdentifier);
                break;
            }
        }
    }
    return identifiers;
}

std::optional<WorkspaceRestoreSpaceResolution> WorkspaceProfile::resolveSpace(const Foundation::UUID& bindingID) const {
    auto relationship = std::find_if(bindingRelationships.begin(), bindingRelationships.end(),
                                     [&](const BindingRelationship& r) { return r.bindingID == bindingID; });
    if (relationship == bindingRelationships.end()) {
        return std::nullopt;
    }
    auto desktop = targetDesktop(bindingID);
    auto index = desktopIndex(relationship->desktopID);
    // A relationship exists by now, so a missing desktop is an error and not just an unassigned
    // layout. A full-screen desktop has no index and throws as well.
    if (!desktop || !index) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::InvalidDesktopMapping{bindingID});
    }
    return resolveDesktopSpace(desktop->display, *index);
}

TargetDisplay& WorkspaceProfile::displayFor(const WorkspaceDisplaySnapshot& snapshot) {
    auto found = std::find_if(displays.begin(), displays.end(), [&](const TargetDisplay& display) {
        return display.display.displayIdentifier == snapshot.displayIdentifier;
    });
    if (found != displays.end()) {
        return *found;
    }
    // The new display has no desktops, which validateDesktopConfiguration rejects, so callers add
    // one straight away. The returned reference must not be kept across a change to displays.
    return displays.emplace_back(TargetDisplay{snapshot, {}});
}

std::optional<TargetDesktop> WorkspaceProfile::addDesktop(const WorkspaceDisplaySnapshot& display) {
    if (display.displayIdentifier.empty()) {
        return std::nullopt;
    }
    auto& target = displayFor(display);
    // A display just made by displayFor counts zero, so this exit cannot leave an empty one
    // behind. With 15 regular desktops a sixteenth is added; with 16 the call is refused.
    if (regularCount(target) >= maximumRegularDesktops) {
        return std::nullopt;
    }
    return insertRegularDesktop(target, display);
}

std::optional<TargetDesktop> WorkspaceProfile::addFullScreenDesktop(const WorkspaceDisplaySnapshot& display) {
    if (display.displayIdentifier.empty()) {
        return std::nullopt;
    }
    return displayFor(display).desktops.emplace_back(TargetDesktop{Foundation::UUID(), display, true});
}

void WorkspaceProfile::removeRelationships(const std::function<bool(const BindingRelationship&)>& matches) {
    std::erase_if(bindingRelationships, matches);
}

bool WorkspaceProfile::removeDesktop(const Foundation::UUID& desktopID) {
    auto display = std::find_if(displays.begin(), displays.end(), [&](const TargetDisplay& candidate) {
        return std::any_of(candidate.desktops.begin(), candidate.desktops.end(),
                           [&](const TargetDesktop& desktop) { return desktop.id == desktopID; });
    });
    if (display == displays.end()) {
        return false;
    }
    std::erase_if(display->desktops, [&](const TargetDesktop& desktop) { return desktop.id == desktopID; });
    // An emptied display goes too, since validation accepts none without desktops.
    if (display->desktops.empty()) {
        displays.erase(display);
    }
    removeRelationships([&](const BindingRelationship& r) { return r.desktopID == desktopID; });
    return true;
}

bool WorkspaceProfile::removeDisplay(const std::string& displayIdentifier) {
    // The ids are gathered before the displays are erased; afterwards nothing would tell which
    // relationships pointed to them.
    std::set<Foundation::UUID> removedDesktops;
    bool found = false;
    for (const auto& display : displays) {
        if (display.display.displayIdentifier == displayIdentifier) {
            found = true;
            for (const auto& desktop : display.desktops) {
                removedDesktops.insert(desktop.id);
            }
        }
    }
    if (!found) {
        return false;
    }
    std::erase_if(displays, [&](const TargetDisplay& display) { return display.display.displayIdentifier == displayIdentifier; });
    removeRelationships([&](const BindingRelationship& r) { return removedDesktops.contains(r.desktopID); });
    return true;
}

bool WorkspaceProfile::assign(const Foundation::UUID& bindingID, const std::optional<Foundation::UUID>& desktopID) {
    if (!binding(bindingID)) {
        return false;
    }
    if (desktopID) {
        if (!hasDesktop(*desktopID)) {
            return false;
        }
        BindingRelationship wanted{bindingID, *desktopID};
        if (std::find(bindingRelationships.begin(), bindingRelationships.end(), wanted) != bindingRelationships.end()) {
            return true;
        }
    }
    // Clearing both ends keeps layouts and desktops paired one to one. With A on 1 and B on 2,
    // assigning A to 2 removes both relationships and then adds A on 2, which leaves B unassigned.
    // Without a desktop, just the layout's own relationships go.
    removeRelationships([&](const BindingRelationship& r) {
        return r.bindingID == bindingID || (desktopID && r.desktopID == *desktopID);
    });
    if (desktopID) {
        bindingRelationships.push_back(BindingRelationship{bindingID, *desktopID});
    }
    return true;
}

bool WorkspaceProfile::moveBinding(const Foundation::UUID& bindingID, const Foundation::UUID& desktopID) {
    const auto* layout = binding(bindingID);
    auto desktops = allDesktops();
    auto desktop = std::find_if(desktops.begin(), desktops.end(),
                                [&](const TargetDesktop& candidate) { return candidate.id == desktopID; });
    // A layout can only land on a desktop of its own kind, full-screen or regular. Nothing has
    // been changed yet, so a refusal leaves the profile as it was.
    if (!layout || desktop == desktops.end() || layout->isFullScreen() != desktop->isFullScreen) {
        return false;
    }
    // The former desktop and the occupant must be read before assign, which erases both
    // relationships. Moving A from 1 to 2, where B sits, puts A on 2 and frees B; the second
    // assign then puts B on 1.
    auto formerDesktop = targetDesktop(bindingID);
    std::optional<Foundation::UUID> occupant;
    for (const auto& relationship : validRelationships()) {
        if (relationship.desktopID == desktopID) {
            occupant = relationship.bindingID;
            break;
        }
    }
    if (!assign(bindingID, desktopID)) {
        return false;
    }
    // The two swap; without a former desktop the occupant ends unassigned.
    if (occupant && *occupant != bindingID && formerDesktop) {
        assign(*occupant, formerDesktop->id);
    }
    return true;
}

bool WorkspaceProfile::unassignBinding(const Foundation::UUID& bindingID,
                                       const std::optional<Foundation::UUID>& beforeBindingID) {
    if (!binding(bindingID) || beforeBindingID == bindingID) {
        return false;
    }
    // Taken before the relationships are removed, so a layout still on an existing desktop is not
    // in this pool and goes on to be moved below.
    auto pool = unassignedBindings();
    auto inPool = [&pool](const Foundation::UUID& id) {
        return std::find_if(pool.begin(), pool.end(), [&](const WorkspaceBinding& layout) { return layout.id == id; });
    };
    if (beforeBindingID && inPool(*beforeBindingID) == pool.end()) {
        return false;
    }
    removeRelationships([&](const BindingRelationship& r) { return r.bindingID == bindingID; });
    if (auto position = inPool(bindingID); position != pool.end()) {
        auto next = std::next(position);
        // Neighbours are compared within the pool, not within bindings. For P, X, Q with X
        // assigned, the pool is P, Q, so P already stands before Q and bindings keeps its order.
        // Without a layout to stand before, the last place in the pool counts.
        bool alreadyInPlace = beforeBindingID ? (next != pool.end() && next->id == *beforeBindingID) : next == pool.end();
        if (alreadyInPlace) {
            return true;
        }
    }
    auto current = std::find_if(bindings.begin(), bindings.end(),
                                [&](const WorkspaceBinding& layout) { return layout.id == bindingID; });
    // The layout is moved out before its place is erased, and the target is searched for
    // afterwards because erasing shifts positions. Putting C before A in A, B, C gives C, A, B.
    WorkspaceBinding moved = std::move(*current);
    bindings.erase(current);
    auto before = beforeBindingID ? std::find_if(bindings.begin(), bindings.end(),
                                                 [&](const WorkspaceBinding& layout) { return layout.id == *beforeBindingID; })
                                  : bindings.end();
    bindings.insert(before, std::move(moved));
    return true;
}

void WorkspaceProfile::attachRecordedBinding(const Foundation::UUID& bindingID,
                                             const std::optional<WorkspaceDesktopLocation>& location) {
    if (!binding(bindingID)) {
        return;
    }
    if (!location) {
        assign(bindingID, std::nullopt);
        return;
    }
    const auto& identifier = location->display.displayIdentifier;
    // A negative index must be stopped before the cast to std::size_t below, where -1 would become
    // a huge count. The layout keeps its present assignment.
    if (location->index < 0 || identifier.empty()) {
        return;
    }
    if (location->isFullScreen) {
        auto current = targetDesktop(bindingID);
        // Recording again reuses the full-screen desktop the layout already has on this display
        // instead of adding another.
        if (current && current->isFullScreen && current->display.displayIdentifier == identifier) {
            return;
        }
        if (auto added = addFullScreenDesktop(location->display)) {
            assign(bindingID, added->id);
        }
        return;
    }
    // Recorded desktops are not held to the limit on added ones.
    auto& display = displayFor(location->display);
    // Adds desktops until the index exists: with 2 regular desktops and index 4, three are added,
    // making 5. The assignment then frees a layout that held the desktop at that index.
    while (regularCount(display) <= static_cast<std::size_t>(location->index)) {
        insertRegularDesktop(display, location->display);
    }
    auto regular = display.regularDesktops();
    assign(bindingID, regular[static_cast<std::size_t>(location->index)].id);
}

} // namespace Workspace
