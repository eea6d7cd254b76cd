/*
 * Lets GoogleTest show these records as text when a comparison fails. It finds each PrintTo
 * through the namespace of its argument, so the overloads have to stay in the namespace of the
 * record types.
 */
#pragma once

#include "SpaceContinuity/Records/DesktopMigration.hpp"
#include "SpaceContinuity/Records/DesktopSnapshot.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

#include <nlohmann/json.hpp>

#include <ostream>

// Readable failure messages for the records.
namespace SpaceContinuity {

inline void PrintTo(const SpaceContinuityError& error, std::ostream* stream) {
    *stream << error.description();
}

// Without an indent, dump() keeps the entry on one line.
inline void PrintTo(const DesktopMigration& migration, std::ostream* stream) {
    *stream << nlohmann::json(migration).dump();
}

inline void PrintTo(const DesktopSnapshot::Window& window, std::ostream* stream) {
    *stream << "{" << window.identity.description() << ", frame: " << LogItems::rect(window.normalizedFrame)
            << ", shared: " << window.isSharedAcrossDesktops << "}";
}

} // namespace SpaceContinuity
