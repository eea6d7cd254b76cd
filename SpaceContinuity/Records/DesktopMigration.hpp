#pragma once

#include "Platform/Foundation/Values/UUID.hpp"
#include "SpaceContinuity/Records/DesktopOrigin.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SpaceContinuity {

// One entry of the migration ledger: a desktop that has been (or is being) moved off its origin display.
struct DesktopMigration {
    // How far the move has got. The raw texts are what the ledger file holds.
    enum class Phase { planned, allocated, returning, committed };

    Foundation::UUID id;
    DesktopOrigin origin;
    // Key of the desktop that holds the moved content on the target display; empty while planned.
    std::string desktopUUID;
    std::string targetDisplayIdentifier;
    std::int64_t targetSpaceIndex = -1;
    Phase phase = Phase::committed;
    // Locations whose windows are still being gathered into this desktop.
    std::vector<DesktopMigrationLocation> transferSources;

    static std::string_view rawValue(Phase phase);
    // Exactly the four raw texts, case-sensitive; nothing for any other.
    static std::optional<Phase> phaseFromRawValue(std::string_view rawValue);

    friend bool operator==(const DesktopMigration&, const DesktopMigration&) = default;
};

// A phase alone is its raw text; any other text fails to decode.
void to_json(nlohmann::json& json, DesktopMigration::Phase phase);
void from_json(const nlohmann::json& json, DesktopMigration::Phase& phase);

// Ledger form. "id", "origin" and the desktop key ("targetSpaceUUID", also read from "desktopUUID") are
// required; "targetDisplayIdentifier" and "targetSpaceIndex" fall back to "" and -1 when missing. A missing
// "phase" reads as committed (older files), but a "phase" that is present and not one of the four texts fails
// the entry: a damaged or newer entry must never count as a finished move. Likewise any field that is present
// (not null) with a value of another kind than its own fails the entry, down to the fields of the origin and of
// each transfer source. "transferSources" reads as empty unless every element of it is a complete location.
void to_json(nlohmann::json& json, const DesktopMigration& migration);
void from_json(const nlohmann::json& json, DesktopMigration& migration);

} // namespace SpaceContinuity
