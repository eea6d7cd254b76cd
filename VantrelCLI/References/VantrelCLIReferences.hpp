#pragma once

#include "VantrelCLI/Model/CLIDesktop.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace VantrelCLI {

// Forms the short references users type for windows, desktops, displays and groups ("terminal2", "desktop3",
// "fullscreen1", "color-lcd", "group4"), for whoever assembles the states the command service reads. Window,
// full-screen desktop and group references stay the same for as long as the table knows their owner, and
// their numbers are never given out twice. Confined to the main thread.
class VantrelCLIReferences {
public:
    // A window as the host models it.
    struct Window {
        Foundation::UUID modelId;
        std::uint32_t nativeWindowId = 0;
        // May be empty: such windows are counted per process.
        std::string bundleId;
        std::string appName;
        std::int32_t pid = 0;
    };

    struct Display {
        std::string nativeId;
        std::string name;
    };

    // The window's reference: the one it already has, or the next number of its application.
    std::string windowReference(const Window& window);
    // Numbers the new windows of one pass in ascending window-server order.
    void assignWindowReferences(const std::vector<Window>& windows);
    // The reference a window was given, if any; gives none out.
    std::optional<std::string> windowReference(const Foundation::UUID& modelId) const;

    // Each display's reference by native identifier, from its name's slug alone; displays sharing a slug are
    // numbered in the text order of their native identifiers. Worked out afresh from the list on every call.
    std::unordered_map<std::string, std::string>
    displayReferences(const std::vector<Display>& displays) const;

    // The desktops with their references as `id`: "desktop" and the index for ordinary desktops, "fullscreen"
    // and a number kept per native identifier for full-screen ones. Replaces the previous pass's references.
    std::vector<CLIDesktop> referencedDesktops(const std::vector<CLIDesktop>& desktops);
    // The reference of a desktop of the latest pass.
    std::optional<std::string> desktopReference(std::string_view nativeId) const;

    std::string groupReference(const Foundation::UUID& groupId);
    // Forgets every group not in `groupIds`; their numbers are not given out again.
    void retainGroups(const std::unordered_set<Foundation::UUID>& groupIds);

    // The text folded to plain lower-case letters and digits, its pieces joined by "-"; `fallback` when
    // nothing is left.
    static std::string referenceSlug(std::string_view text, std::string_view fallback);

private:
    // Keys by the canonical form of their text, so that equivalent texts are one key.
    std::unordered_map<std::string, std::string> applicationPrefixes_;
    std::unordered_map<std::string, std::int64_t> windowCounts_;
    std::unordered_map<Foundation::UUID, std::string> windowReferences_;
    std::unordered_map<std::string, std::string> desktopReferences_;
    std::unordered_map<std::string, std::string> fullscreenReferences_;
    std::unordered_map<Foundation::UUID, std::string> groupReferences_;
    std::int64_t groupCount_ = 0;
    // The values of `applicationPrefixes_`, canonical.
    std::unordered_set<std::string> prefixesInUse_;
};

} // namespace VantrelCLI
