#pragma once

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Every display's identifier, the desktops (Spaces) the window server manages on each display with the one shown
// now, and stable keys for desktops: the screen extensions every part of the system that deals with desktops uses.
namespace WindowTools {

// One desktop of a display.
struct DisplaySpace {
    // The window server's UUID text; may be empty.
    std::string rawUUID;
    std::uint64_t id64 = 0;
    // 0 for an ordinary desktop, 4 for a full-screen one.
    std::int64_t type = 0;

    // The desktop key: the UUID text, or "space-id:" and the number for a desktop without one.
    std::string uuid() const;
    bool isFullScreen() const { return type == 4; }
    // "id64:<n>|uuid:<key>|type:<t>".
    std::string description() const;
    // "id64:<n>|type:<t>".
    std::string idTypeDescription() const;

    friend bool operator==(const DisplaySpace&, const DisplaySpace&) = default;
};

// One display's desktops and the one it shows.
struct DisplaySpaces {
    DisplaySpace currentSpace;
    std::vector<DisplaySpace> spaces;
    // The display's UUID text, or "Main" for the entry of displays that share their desktops.
    std::string displayIdentifier;

    friend bool operator==(const DisplaySpaces&, const DisplaySpaces&) = default;
};

// JSON as the window server writes the table ("uuid", "id64", "type"; "Current Space", "Spaces", "Display
// Identifier"), also read under the field names. Every field is required.
void to_json(nlohmann::json& json, const DisplaySpace& space);
void from_json(const nlohmann::json& json, DisplaySpace& space);
void to_json(nlohmann::json& json, const DisplaySpaces& spaces);
void from_json(const nlohmann::json& json, DisplaySpaces& spaces);

// One entry of the numbered desktop list: ordinary desktops numbered from 1 across displays.
struct NumberedDisplaySpace {
    int spaceIndex = 0;
    std::uint64_t id64 = 0;
    std::string uuid;
    std::shared_ptr<NSScreen> screen;
};

// The screen's display number ("NSScreenNumber"); a hash of its name (mixed with its position among the screens)
// when it has none.
std::uint32_t displayID(const NSScreen& screen);
// The display's UUID text, or its number in decimal when it has no UUID.
std::string displayIdentifier(const NSScreen& screen);

// The window server's table, in its display order. Empty when it gives no usable table; throws
// `Foundation::EncodingError` when the table cannot be serialised and the decoding error when it cannot be read.
std::vector<DisplaySpaces> managedDisplaySpaces();
std::vector<DisplaySpaces> decodeManagedDisplaySpaces();
// The same reading of a table given: empty when it is not a list of dictionaries.
std::vector<DisplaySpaces> decodeDisplaySpacesTable(const CFValue& table);

// Lookups over a list of displays; only each display's `spaces` are searched, never its `currentSpace` alone.
std::optional<std::string> spaceUUID(std::uint64_t spaceID, const std::vector<DisplaySpaces>& displays);
std::optional<std::uint64_t> findSpaceID(const std::string& spaceUUID, const std::vector<DisplaySpaces>& displays);
std::optional<std::uint64_t> spaceID(const std::string& spaceUUID, const std::vector<DisplaySpaces>& displays);
std::optional<std::pair<std::shared_ptr<NSScreen>, DisplaySpace>>
screenAndSpace(const std::string& spaceUUID, const std::vector<DisplaySpaces>& displays);
std::vector<NumberedDisplaySpace> screenCurrentSpaces(const std::vector<DisplaySpaces>& displays);

} // namespace WindowTools

template <> struct std::hash<WindowTools::DisplaySpace> {
    std::size_t operator()(const WindowTools::DisplaySpace& space) const noexcept;
};
template <> struct std::hash<WindowTools::DisplaySpaces> {
    std::size_t operator()(const WindowTools::DisplaySpaces& spaces) const noexcept;
};
