#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace SpaceContinuity {

// Where a desktop lived before any migration: its display, its key there and its position among that
// display's regular desktops (-1 when not determined).
struct DesktopOrigin {
    std::string displayIdentifier;
    std::string spaceUUID;
    std::int64_t spaceIndex = -1;

    // "<display>|<key>|<index>".
    std::string description() const;

    friend bool operator==(const DesktopOrigin&, const DesktopOrigin&) = default;
};

// Ledger form: "displayIdentifier" and "spaceUUID" required, "spaceIndex" -1 when missing; a field of another kind
// (a number for a text, a fraction for the index) fails the origin.
void to_json(nlohmann::json& json, const DesktopOrigin& origin);
void from_json(const nlohmann::json& json, DesktopOrigin& origin);

// A desktop location still being gathered into a migrated desktop. Same shape as an origin, but every field
// is required when read.
struct DesktopMigrationLocation {
    std::string displayIdentifier;
    std::string spaceUUID;
    std::int64_t spaceIndex = -1;

    friend bool operator==(const DesktopMigrationLocation&, const DesktopMigrationLocation&) = default;
};

void to_json(nlohmann::json& json, const DesktopMigrationLocation& location);
void from_json(const nlohmann::json& json, DesktopMigrationLocation& location);

} // namespace SpaceContinuity

template <> struct std::hash<SpaceContinuity::DesktopOrigin> {
    std::size_t operator()(const SpaceContinuity::DesktopOrigin& origin) const noexcept;
};
