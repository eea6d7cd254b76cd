/*
 * Gives windows, displays, desktops and groups short readable references made of a slug or fixed
 * word and usually a number. Windows, fullscreen desktops and groups keep the reference they first
 * got, through maps held in the object, so the order of first calls decides their numbers. Display
 * references are worked out afresh from the list passed in. Desktop references are replaced on
 * each call of referencedDesktops, which has to run before desktopReference can find anything.
 */
#include "VantrelCLI/References/VantrelCLIReferences.hpp"

#include "VantrelCLI/Model/TextLists.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"

#include "Platform/Foundation/Formatting/CharacterSet.hpp"
#include "Platform/Foundation/Formatting/Locale.hpp"
#include "Platform/Foundation/Formatting/StringFolding.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <algorithm>
#include <map>

namespace VantrelCLI {
namespace {

// Reserved for desktops and groups: no application prefix may be one of them.
bool isReservedPrefix(std::string_view prefix) {
    // An application with the prefix "desktop" would get window references such as "desktop1", the
    // same as those of desktops.
    return prefix == "desktop" || prefix == "fullscreen" || prefix == "group";
}

// Ordinary text order: Unicode scalar values after canonical normalisation, byte order for ASCII.
bool ordinaryTextLess(std::string_view first, std::string_view second) {
    return canonicalForm(first) < canonicalForm(second);
}

} // namespace

std::string VantrelCLIReferences::referenceSlug(std::string_view text, std::string_view fallback) {
    // A fixed locale keeps slugs the same whatever language the user has set.
    const Foundation::Locale posix("en_US_POSIX");
    auto folded = Foundation::folding(text,
                                      Foundation::StringCompareOptions::caseInsensitive |
                                          Foundation::StringCompareOptions::diacriticInsensitive |
                                          Foundation::StringCompareOptions::widthInsensitive,
                                      posix);
    auto pieces = Foundation::components(Foundation::lowercased(folded, posix),
                                         Foundation::CharacterSet::alphanumerics().inverted());
    // Neighbouring separators leave empty pieces that would become doubled or trailing hyphens:
    // "Café  Two!" ends up as "cafe-two". Text without any letter or digit leaves no pieces and
    // gives the fallback.
    std::erase(pieces, std::string());
    return pieces.empty() ? std::string(fallback) : joined(pieces, "-");
}

std::string VantrelCLIReferences::windowReference(const Window& window) {
    // A window seen before keeps its reference, even if its application name has changed since.
    if (auto known = windowReferences_.find(window.modelId); known != windowReferences_.end()) {
        return known->second;
    }
    // Applications without a bundle identifier are told apart by process, so the windows of one
    // process share a prefix and a count.
    const std::string key =
        canonicalForm(window.bundleId.empty() ? "pid:" + std::to_string(window.pid) : window.bundleId);
    auto prefix = applicationPrefixes_.find(key);
    if (prefix == applicationPrefixes_.end()) {
        std::string candidate = referenceSlug(window.appName, "app");
        // A trailing digit would run into the window number.
        if (Foundation::isNumber(Foundation::characters(candidate).back())) {
            candidate += "-app";
        }
        // Two applications with the slug "notes" get "notes" and "notes-app", a third
        // "notes-app-app". The suffix ends in a letter, so the digit rule above still holds.
        while (isReservedPrefix(candidate) || prefixesInUse_.contains(canonicalForm(candidate))) {
            candidate += "-app";
        }
        prefixesInUse_.insert(canonicalForm(candidate));
        prefix = applicationPrefixes_.emplace(key, std::move(candidate)).first;
    }
    // A new entry starts at zero, so the first window gets number 1.
    auto number = ++windowCounts_[key];
    std::string reference = prefix->second + std::to_string(number);
    windowReferences_.emplace(window.modelId, reference);
    return reference;
}

void VantrelCLIReferences::assignWindowReferences(const std::vector<Window>& windows) {
    std::vector<const Window*> ordered;
    ordered.reserve(windows.size());
    for (const auto& window : windows) {
        ordered.push_back(&window);
    }
    // The upper-case text of a UUID sorts as its bytes do.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Window* first, const Window* second) {
        if (first->nativeWindowId != second->nativeWindowId) {
            return first->nativeWindowId < second->nativeWindowId;
        }
        return first->modelId < second->modelId;
    });
    for (const auto* window : ordered) {
        // Called for its side effect of recording the reference; known windows are left as they
        // are.
        windowReference(*window);
    }
}

// Looks up only: a window without a reference gets none here.
std::optional<std::string> VantrelCLIReferences::windowReference(const Foundation::UUID& modelId) const {
    auto found = windowReferences_.find(modelId);
    return found == windowReferences_.end() ? std::nullopt : std::optional(found->second);
}

std::unordered_map<std::string, std::string>
VantrelCLIReferences::displayReferences(const std::vector<Display>& displays) const {
    struct SlugGroup {
        std::string slug;
        std::vector<const Display*> displays;
    };
    // By canonical slug, in ordinary text order of the slugs (canonical forms sort in that order).
    std::map<std::string, SlugGroup> groups;
    for (const auto& display : displays) {
        auto slug = referenceSlug(display.name, "display");
        auto& group = groups[canonicalForm(slug)];
        group.slug = std::move(slug);
        group.displays.push_back(&display);
    }
    std::unordered_set<std::string> taken;
    for (const auto& [canonicalSlug, group] : groups) {
        taken.insert(canonicalSlug);
    }

    std::unordered_map<std::string, std::string> references;
    // The key each canonical native identifier is stored under, so a later equal identifier replaces it.
    std::unordered_map<std::string, std::string> keys;
    auto assign = [&](const Display& display, std::string reference) {
        // Without this map, two equivalent spellings of one native identifier would both stay in
        // the result.
        auto [key, isNew] = keys.try_emplace(canonicalForm(display.nativeId), display.nativeId);
        if (!isNew) {
            references.erase(key->second);
            key->second = display.nativeId;
        }
        references[display.nativeId] = std::move(reference);
    };
    for (auto& [canonicalSlug, group] : groups) {
        // A slug that one display alone has is used without a number.
        if (group.displays.size() == 1) {
            assign(*group.displays.front(), group.slug);
            continue;
        }
        // Numbers follow the native identifiers, not the order in which the displays were passed.
        std::stable_sort(group.displays.begin(), group.displays.end(),
                         [](const Display* first, const Display* second) {
                             return ordinaryTextLess(first->nativeId, second->nativeId);
                         });
        std::int64_t number = 1;
        for (const auto* display : group.displays) {
            // The slugs of all groups are already taken. Two displays named "Studio" beside one
            // named "Studio2" become "studio1" and "studio3", as "studio2" belongs to the third.
            while (taken.contains(canonicalForm(group.slug + std::to_string(number)))) {
                ++number;
            }
            std::string reference = group.slug + std::to_string(number);
            taken.insert(canonicalForm(reference));
            assign(*display, std::move(reference));
            ++number;
        }
    }
    return references;
}

std::vector<CLIDesktop> VantrelCLIReferences::referencedDesktops(const std::vector<CLIDesktop>& desktops) {
    // Desktops missing from the new list lose their reference here; fullscreenReferences_ is kept,
    // so a fullscreen desktop that comes back gets its old number.
    desktopReferences_.clear();
    std::vector<CLIDesktop> referenced;
    referenced.reserve(desktops.size());
    for (const auto& desktop : desktops) {
        const std::string key = canonicalForm(desktop.nativeId);
        std::string reference;
        if (desktop.fullscreen) {
            auto known = fullscreenReferences_.find(key);
            if (known == fullscreenReferences_.end()) {
                // The size of the map serves as the counter, which holds only as long as no entry
                // is removed; otherwise a number could be given twice.
                auto number = static_cast<std::int64_t>(fullscreenReferences_.size()) + 1;
                known = fullscreenReferences_.emplace(key, "fullscreen" + std::to_string(number)).first;
            }
            reference = known->second;
        } else {
            // Follows the desktop's index, so the reference changes when the desktop moves to
            // another place.
            reference = "desktop" + std::to_string(desktop.index);
        }
        desktopReferences_[key] = reference;
        auto copy = desktop;
        copy.id = std::move(reference);
        referenced.push_back(std::move(copy));
    }
    return referenced;
}

std::optional<std::string> VantrelCLIReferences::desktopReference(std::string_view nativeId) const {
    auto found = desktopReferences_.find(canonicalForm(nativeId));
    return found == desktopReferences_.end() ? std::nullopt : std::optional(found->second);
}

std::string VantrelCLIReferences::groupReference(const Foundation::UUID& groupId) {
    auto known = groupReferences_.find(groupId);
    if (known == groupReferences_.end()) {
        // Counted apart from the map because retainGroups removes entries: after "group1" is
        // dropped beside "group2", the next is "group3", where the map's size plus one would
        // repeat 2.
        ++groupCount_;
        known = groupReferences_.emplace(groupId, "group" + std::to_string(groupCount_)).first;
    }
    return known->second;
}

void VantrelCLIReferences::retainGroups(const std::unordered_set<Foundation::UUID>& groupIds) {
    // A group dropped here gets a new number if it is referred to again.
    std::erase_if(groupReferences_, [&](const auto& entry) { return !groupIds.contains(entry.first); });
}

} // namespace VantrelCLI
