/*
 * Reads the window server's table of displays and their Spaces into plain values and answers
 * lookups on them. Decoding tries a direct read of the expected shape first and passes the whole
 * table through JSON when any entry differs. The lookups take the decoded list as an argument and
 * search it in order, so they see the moment it was read, while the screens they are matched with
 * are asked for anew. Screens and displays are joined by a textual identifier, and a Space is
 * known by its UUID or, when that is empty, by a key made from its number.
 */
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include "Platform/CoreGraphics/CGDisplay.hpp"
#include "Platform/CoreGraphics/CGSConnection.hpp"
#include "Platform/Foundation/Coding/EncodingError.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/Support/Hasher.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

#include <map>

namespace WindowTools {

// A Space with an empty UUID and id64 5 gets the key "space-id:5", so the result is never empty.
// The lookups by key compare against this value, not against the raw field.
std::string DisplaySpace::uuid() const {
    return rawUUID.empty() ? "space-id:" + std::to_string(id64) : rawUUID;
}

// Uses the key from uuid(), so an empty raw UUID shows as "id64:5|uuid:space-id:5|type:0".
std::string DisplaySpace::description() const {
    return "id64:" + std::to_string(id64) + "|uuid:" + uuid() + "|type:" + std::to_string(type);
}

std::string DisplaySpace::idTypeDescription() const {
    return "id64:" + std::to_string(id64) + "|type:" + std::to_string(type);
}

// Writes the raw UUID and not the key from uuid(), so an empty one stays empty when read back. The
// names must match those in from_json.
void to_json(nlohmann::json& json, const DisplaySpace& space) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(space.rawUUID, {"uuid", "rawUUID"});
    container.encodeForAlternativeKeys(space.id64, {"id64"});
    container.encodeForAlternativeKeys(space.type, {"type"});
}

void from_json(const nlohmann::json& json, DisplaySpace& space) {
    CodingSupport::KeyedDecodingContainer container(json);
    space.rawUUID = container.decodeForAlternativeKeys<std::string>({"uuid", "rawUUID"});
    space.id64 = container.decodeForAlternativeKeys<std::uint64_t>({"id64"});
    space.type = container.decodeForAlternativeKeys<std::int64_t>({"type"});
}

void to_json(nlohmann::json& json, const DisplaySpaces& spaces) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(spaces.currentSpace, {"Current Space", "currentSpace"});
    container.encodeForAlternativeKeys(spaces.spaces, {"Spaces", "spaces"});
    container.encodeForAlternativeKeys(spaces.displayIdentifier, {"Display Identifier", "displayIdentifier"});
}

// The spaced, capitalised names are the ones plainDisplay looks for; the others are accepted
// alternatives. Each Space in turn is read by the from_json for DisplaySpace.
void from_json(const nlohmann::json& json, DisplaySpaces& spaces) {
    CodingSupport::KeyedDecodingContainer container(json);
    spaces.currentSpace = container.decodeForAlternativeKeys<DisplaySpace>({"Current Space", "currentSpace"});
    spaces.spaces = container.decodeForAlternativeKeys<std::vector<DisplaySpace>>({"Spaces", "spaces"});
    spaces.displayIdentifier =
        container.decodeForAlternativeKeys<std::string>({"Display Identifier", "displayIdentifier"});
}

std::uint32_t displayID(const NSScreen& screen) {
    auto description = screen.deviceDescription();
    // AppKit stores the CoreGraphics display number under this key. Only when it is absent or does
    // not convert is a number made up from the screen's name.
    if (auto found = description.find("NSScreenNumber"); found != description.end()) {
        if (auto number = found->second.uint32Value()) {
            return *number;
        }
    }
    std::size_t hash = std::hash<std::string>{}(screen.localizedName());
    auto screens = NSScreen::screens();
    for (std::size_t index = 0; index < screens.size(); ++index) {
        // Mixing in the position separates screens that share a name: at positions 0 and 1 the
        // same hash h gives h and h ^ 1. Screens are compared by address, so one that is not in
        // the current list keeps the hash of its name alone.
        if (screens[index].get() == &screen) {
            hash ^= index;
            break;
        }
    }
    // The low 32 bits; stable within one run.
    return static_cast<std::uint32_t>(hash);
}

// Gives the text that is matched with a display's identifier in the table: the display's UUID, or
// the number in decimal when CoreGraphics has no UUID for it.
std::string displayIdentifier(const NSScreen& screen) {
    auto number = displayID(screen);
    if (auto uuid = CGDisplayCreateUUIDFromDisplayID(number)) {
        auto text = CFUUIDCreateString(nullptr, uuid);
        if (!text.empty()) {
            return text;
        }
    }
    return std::to_string(number);
}

namespace {

// Whether the value has a JSON form, as the reading through JSON needs of every value of the table.
bool hasJSONForm(const CFValue& value) {
    // The common kinds are tested first because the general test has to build the whole conversion
    // just to learn whether there is one.
    return value.getIf<bool>() || value.getIf<std::int64_t>() || value.getIf<std::string>() ||
           CFValueJSONObject(value).has_value();
}

// A desktop under the window server's own names and kinds of value; nothing for any other shape.
std::optional<DisplaySpace> plainSpace(const CFValue& value) {
    const auto* dictionary = value.getIf<CFValue::Dictionary>();
    if (!dictionary) {
        return std::nullopt;
    }
    DisplaySpace space;
    // Counts the required fields read; 3 stands for uuid, id64 and type together, so a missing one
    // is noticed at the end.
    int found = 0;
    for (const auto& [key, entry] : *dictionary) {
        if (key == "uuid") {
            const auto* text = entry.getIf<std::string>();
            if (!text) {
                return std::nullopt;
            }
            space.rawUUID = *text;
            ++found;
        } else if (key == "id64") {
            const auto* number = entry.getIf<std::int64_t>();
            // A negative number would wrap in the unsigned field, -1 becoming
            // 18446744073709551615, so it is left to the JSON route.
            if (!number || *number < 0) {
                return std::nullopt;
            }
            space.id64 = static_cast<std::uint64_t>(*number);
            ++found;
        } else if (key == "type") {
            const auto* number = entry.getIf<std::int64_t>();
            if (!number) {
                return std::nullopt;
            }
            space.type = *number;
            // Other keys are ignored but must still have a JSON form; otherwise the direct read
            // would accept a table that the JSON route rejects with an error.
            ++found;
        } else if (!hasJSONForm(entry)) {
            return std::nullopt;
        }
    }
    return found == 3 ? std::optional(std::move(space)) : std::nullopt;
}

// A display's entry as the window server writes it; nothing for any other shape.
std::optional<DisplaySpaces> plainDisplay(const CFValue& value) {
    const auto* dictionary = value.getIf<CFValue::Dictionary>();
    if (!dictionary) {
        return std::nullopt;
    }
    DisplaySpaces display;
    int found = 0;
    for (const auto& [key, entry] : *dictionary) {
        if (key == "Current Space") {
            auto space = plainSpace(entry);
            if (!space) {
                return std::nullopt;
            }
            display.currentSpace = std::move(*space);
            ++found;
        } else if (key == "Spaces") {
            const auto* list = entry.getIf<CFValue::Array>();
            if (!list) {
                return std::nullopt;
            }
            display.spaces.reserve(list->size());
            for (const auto& member : *list) {
                auto space = plainSpace(member);
                if (!space) {
                    // One Space of another shape rejects the display, and through it the direct
                    // read of the whole table.
                    return std::nullopt;
                }
                display.spaces.push_back(std::move(*space));
            }
            ++found;
        } else if (key == "Display Identifier") {
            const auto* text = entry.getIf<std::string>();
            if (!text) {
                return std::nullopt;
            }
            display.displayIdentifier = *text;
            ++found;
        } else if (!hasJSONForm(entry)) {
            return std::nullopt;
        }
    }
    // The current Space, the list and the identifier must all have been found; an empty list
    // counts as found.
    return found == 3 ? std::optional(std::move(display)) : std::nullopt;
}

} // namespace

std::vector<DisplaySpaces> decodeDisplaySpacesTable(const CFValue& table) {
    // A table that is not an array, or that has an entry other than a dictionary, gives an empty
    // result and no error. This is settled before either way of reading, so neither has to deal
    // with it.
    const auto* list = table.getIf<CFValue::Array>();
    if (!list) {
        return {};
    }
    for (const auto& entry : *list) {
        if (!entry.getIf<CFValue::Dictionary>()) {
            return {};
        }
    }
    // The window server's own shape is read straight from its values, as the reading through JSON reads it;
    // any other shape (other names, other kinds of value, a missing field) goes through JSON, with its
    // errors.
    std::vector<DisplaySpaces> plain;
    plain.reserve(list->size());
    for (const auto& entry : *list) {
        auto display = plainDisplay(entry);
        if (!display) {
            break;
        }
        plain.push_back(std::move(*display));
    }
    // The sizes differ exactly when the loop stopped early. If the second of three displays does
    // not fit, one is in the vector; it is discarded and all three are read through JSON. An empty
    // table passes here with 0 == 0.
    if (plain.size() == list->size()) {
        return plain;
    }
    auto json = CFValueJSONObject(table);
    if (!json) {
        throw Foundation::EncodingError("The display Spaces table holds a value that has no JSON form.");
    }
    return Foundation::JSONDecoder().decodeValue<std::vector<DisplaySpaces>>(*json);
}

// No table from the window server gives an empty list, while decoding errors pass to the caller,
// as they do through managedDisplaySpaces.
std::vector<DisplaySpaces> decodeManagedDisplaySpaces() {
    auto table = CGSCopyManagedDisplaySpaces(SkyLightUtils::coreGraphicsConnectionID());
    return table ? decodeDisplaySpacesTable(*table) : std::vector<DisplaySpaces>{};
}

std::vector<DisplaySpaces> managedDisplaySpaces() {
    return decodeManagedDisplaySpaces();
}

// Searches only the lists of Spaces, not the separate current-Space field, and returns the first
// match. The result may be a key built from the number, which findSpaceID accepts in return.
std::optional<std::string> spaceUUID(std::uint64_t id, const std::vector<DisplaySpaces>& displays) {
    for (const auto& display : displays) {
        for (const auto& space : display.spaces) {
            if (space.id64 == id) {
                return space.uuid();
            }
        }
    }
    return std::nullopt;
}

// Compares with uuid(), so "space-id:5" finds a Space without a UUID. No Space has an empty key,
// so an empty one is turned away before the search.
std::optional<std::uint64_t> findSpaceID(const std::string& key, const std::vector<DisplaySpaces>& displays) {
    if (key.empty()) {
        return std::nullopt;
    }
    for (const auto& display : displays) {
        for (const auto& space : display.spaces) {
            if (space.uuid() == key) {
                return space.id64;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> spaceID(const std::string& key, const std::vector<DisplaySpaces>& displays) {
    return findSpaceID(key, displays);
}

namespace {

// Screens by display identifier; the first screen keeps an identifier that two share.
std::map<std::string, std::shared_ptr<NSScreen>> screensByIdentifier(const std::vector<std::shared_ptr<NSScreen>>& screens) {
    std::map<std::string, std::shared_ptr<NSScreen>> map;
    for (const auto& screen : screens) {
        map.emplace(displayIdentifier(*screen), screen);
    }
    return map;
}

} // namespace

std::optional<std::pair<std::shared_ptr<NSScreen>, DisplaySpace>>
screenAndSpace(const std::string& key, const std::vector<DisplaySpaces>& displays) {
    if (key.empty()) {
        return std::nullopt;
    }
    auto map = screensByIdentifier(NSScreen::screens());
    for (const auto& display : displays) {
        auto screen = map.find(display.displayIdentifier);
        // A display without a matching screen is passed over, so this can return nothing for a key
        // that findSpaceID resolves.
        if (screen == map.end()) {
            continue;
        }
        for (const auto& space : display.spaces) {
            if (space.uuid() == key) {
                return std::make_pair(screen->second, space);
            }
        }
    }
    return std::nullopt;
}

// Numbers the Spaces of type 0 across all displays that have a screen, in table order and starting
// at 1, not just the current ones.
std::vector<NumberedDisplaySpace> screenCurrentSpaces(const std::vector<DisplaySpaces>& displays) {
    auto screens = NSScreen::screens();
    auto map = screensByIdentifier(screens);
    std::shared_ptr<NSScreen> origin;
    for (const auto& screen : screens) {
        auto frame = screen->frame();
        // In AppKit's coordinates the primary screen sits at the origin, whereas mainScreen is the
        // one with keyboard focus, so that and the first listed screen serve only as substitutes.
        if (frame.origin.x == 0 && frame.origin.y == 0) {
            origin = screen;
            break;
        }
    }
    if (!origin) {
        origin = NSScreen::mainScreen();
    }
    if (!origin && !screens.empty()) {
        origin = screens.front();
    }
    std::vector<NumberedDisplaySpace> numbered;
    int counter = 0;
    for (const auto& display : displays) {
        std::shared_ptr<NSScreen> screen;
        // A real identifier match comes first; only an entry named "Main" without one is given the
        // origin screen.
        if (auto found = map.find(display.displayIdentifier); found != map.end()) {
            screen = found->second;
        } else if (display.displayIdentifier == "Main") {
            screen = origin;
        }
        if (!screen) {
            continue;
        }
        for (const auto& space : display.spaces) {
            // Skipped Spaces do not advance the counter: types 0, 4, 0 on one display and 0 on the
            // next are numbered 1, 2 and 3 without a gap. Displays skipped above leave no gap
            // either.
            if (space.type != 0) {
                continue;
            }
            ++counter;
            numbered.push_back(NumberedDisplaySpace{counter, space.id64, space.uuid(), screen});
        }
    }
    return numbered;
}

} // namespace WindowTools

// Values that compare equal must hash equally, so a field may be combined here only if it takes
// part in equality. The raw UUID is used, not the key derived from it.
std::size_t std::hash<WindowTools::DisplaySpace>::operator()(const WindowTools::DisplaySpace& space) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(space.rawUUID);
    hasher.combine(space.id64);
    hasher.combine(space.type);
    return hasher.finalize();
}

// The members of the list go in one by one, in list order, each through the hash for DisplaySpace.
std::size_t std::hash<WindowTools::DisplaySpaces>::operator()(const WindowTools::DisplaySpaces& spaces) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(spaces.currentSpace);
    for (const auto& space : spaces.spaces) {
        hasher.combine(space);
    }
    hasher.combine(spaces.displayIdentifier);
    return hasher.finalize();
}
