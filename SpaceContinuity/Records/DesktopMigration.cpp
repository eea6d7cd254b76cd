/*
 * Reads and writes desktop migration entries as JSON and refuses damaged ones. Decoding an entry
 * first checks the raw JSON for the kind of the fields that are present, then reads the values
 * through a keyed container, with defaults where a field may be missing. Origins and locations
 * share one encoder and one decoder, and the phase uses one table for both directions. The hash at
 * the end lets origins serve as keys of unordered containers.
 */
#include "SpaceContinuity/Records/DesktopMigration.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "WindowTools/Support/Hasher.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"
#include "coding-support/Keys/AlternativeKey.hpp"

#include <array>
#include <initializer_list>
#include <string>
#include <utility>

namespace SpaceContinuity {

using CodingSupport::KeyedDecodingContainer;
using CodingSupport::KeyedEncodingContainer;

namespace {

// Serves both directions, so text and phase cannot drift apart. A new phase needs a row here and a
// larger array size; without a row, rawValue would write it as "committed".
constexpr std::array<std::pair<DesktopMigration::Phase, std::string_view>, 4> phaseTexts{{
    {DesktopMigration::Phase::planned, "planned"},
    {DesktopMigration::Phase::allocated, "allocated"},
    {DesktopMigration::Phase::returning, "returning"},
    {DesktopMigration::Phase::committed, "committed"},
}};

Foundation::DecodingError invalidPhase(const std::string& text) {
    return Foundation::DecodingError(Foundation::DecodingError::Kind::dataCorrupted,
                                     "Cannot read the phase \"" + text + "\"", {"phase"});
}

// The JSON kind each stored field must have when it is there.
enum class FieldKind { text, integer, object, list };

// Judges the value alone; missing and null fields are sorted out by requireKinds before the call.
bool hasKind(const nlohmann::json& value, FieldKind kind) {
    switch (kind) {
    case FieldKind::text:
        return value.is_string();
    case FieldKind::integer: {
        std::string reason;
        // Goes through the strict 64-bit read instead of the JSON number type, so a number that
        // this read does not accept counts as the wrong kind. The reason it fills in is dropped,
        // since requireKinds words its own message.
        return CodingSupport::detail::strictRead<std::int64_t>(value, "", reason).has_value();
    }
    case FieldKind::object:
        return value.is_object();
    case FieldKind::list:
        return value.is_array();
    }
    return false;
}

const char* kindName(FieldKind kind) {
    switch (kind) {
    case FieldKind::text:
        return "text";
    case FieldKind::integer:
        return "a whole number that fits";
    case FieldKind::object:
        return "an object";
    case FieldKind::list:
        return "a list";
    }
    return "";
}

// A field that is there (not null) under its name or the name's variant must be of its kind: read leniently, a
// number would become text and text the default, and a damaged entry would pass for a sound one. The entry is
// refused instead, as the stash and the phase are.
void requireKinds(const nlohmann::json& object,
                  std::initializer_list<std::pair<std::string_view, FieldKind>> fields) {
    for (const auto& [key, kind] : fields) {
        // The variant is a second spelling, as transfer_sources is for transferSources. A key
        // without one stands in for its own variant and is merely checked twice.
        std::string names[2] = {std::string(key), CodingSupport::alternativeKey(key).value_or(std::string(key))};
        for (const auto& name : names) {
            auto found = object.find(name);
            // Missing and null both pass: whether a field may be absent is decided by the decoding
            // that follows.
            if (found != object.end() && !found->is_null() && !hasKind(*found, kind)) {
                throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                                "\"" + name + "\" must be " + kindName(kind), {name});
            }
        }
    }
}

// The fields of an origin and of a location.
void requirePlaceKinds(const nlohmann::json& object) {
    requireKinds(object, {{"displayIdentifier", FieldKind::text},
                          {"spaceUUID", FieldKind::text},
                          {"spaceIndex", FieldKind::integer}});
}

// The transfer sources are taken whole or not at all.
struct CompleteLocations {
    std::vector<DesktopMigrationLocation> locations;
};

// The wrapper type gives the list a reader of its own. The first location that fails to decode
// throws out of the loop, so no partial list gets through: of three sources whose second lacks its
// index, none is kept.
void from_json(const nlohmann::json& json, CompleteLocations& list) {
    if (!json.is_array()) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch, "expected a list");
    }
    for (const auto& element : json) {
        list.locations.push_back(element.get<DesktopMigrationLocation>());
    }
}

} // namespace

// MARK: - Origin and location

std::string DesktopOrigin::description() const {
    return displayIdentifier + "|" + spaceUUID + "|" + std::to_string(spaceIndex);
}

namespace {

// An origin and a location are coded alike; only a location requires its index.
template <class Place> void encodePlace(nlohmann::json& json, const Place& place) {
    KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(place.displayIdentifier, {"displayIdentifier"});
    container.encodeForAlternativeKeys(place.spaceUUID, {"spaceUUID"});
    container.encodeForAlternativeKeys(place.spaceIndex, {"spaceIndex"});
}

template <class Place> void decodePlace(const nlohmann::json& json, Place& place, bool indexRequired) {
    KeyedDecodingContainer container(json);
    // Has to come before the reads below, or a field of another kind could be converted or
    // replaced by a default without notice.
    requirePlaceKinds(json);
    place.displayIdentifier = container.decodeForAlternativeKeys<std::string>({"displayIdentifier"});
    place.spaceUUID = container.decodeForAlternativeKeys<std::string>({"spaceUUID"});
    // An origin without an index gets -1, which cannot be mistaken for a position counted from 0.
    // A location has no such default.
    place.spaceIndex = indexRequired
                           ? container.decodeForAlternativeKeys<std::int64_t>({"spaceIndex"})
                           : container.decodeForAlternativeKeysOrDefault<std::int64_t>({"spaceIndex"}, -1);
}

} // namespace

void to_json(nlohmann::json& json, const DesktopOrigin& origin) {
    encodePlace(json, origin);
}
void from_json(const nlohmann::json& json, DesktopOrigin& origin) {
    decodePlace(json, origin, false);
}
void to_json(nlohmann::json& json, const DesktopMigrationLocation& location) {
    encodePlace(json, location);
}
void from_json(const nlohmann::json& json, DesktopMigrationLocation& location) {
    decodePlace(json, location, true);
}

// MARK: - Phase

std::string_view DesktopMigration::rawValue(Phase phase) {
    for (const auto& [candidate, text] : phaseTexts) {
        if (candidate == phase) {
            return text;
        }
    }
    // Reached only by a value without a row in the table. It is the same phase that decoding
    // assumes for an entry with none stored.
    return "committed";
}

// The match is exact, case included: "planned" is found, "Planned" is not. Both callers turn an
// empty result into a decoding error.
std::optional<DesktopMigration::Phase> DesktopMigration::phaseFromRawValue(std::string_view rawValue) {
    for (const auto& [candidate, text] : phaseTexts) {
        if (text == rawValue) {
            return candidate;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, DesktopMigration::Phase phase) {
    json = DesktopMigration::rawValue(phase);
}

// Reads a phase standing alone, where text is required. The entry below does its own lookup,
// because there the phase may be missing.
void from_json(const nlohmann::json& json, DesktopMigration::Phase& phase) {
    if (!json.is_string()) {
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                        "expected the phase text");
    }
    // Relies on the check above, as get_ref throws when the value is not a string.
    const auto& text = json.get_ref<const std::string&>();
    auto read = DesktopMigration::phaseFromRawValue(text);
    if (!read) {
        throw invalidPhase(text);
    }
    phase = *read;
}

// MARK: - Entry

void to_json(nlohmann::json& json, const DesktopMigration& migration) {
    KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(migration.id, {"id"});
    container.encodeForAlternativeKeys(migration.origin, {"origin"});
    // Decoding asks for the desktop under the same two keys in the same order, so a change to this
    // list has to be made there too.
    container.encodeForAlternativeKeys(migration.desktopUUID, {"targetSpaceUUID", "desktopUUID"});
    container.encodeForAlternativeKeys(migration.targetDisplayIdentifier, {"targetDisplayIdentifier"});
    container.encodeForAlternativeKeys(migration.targetSpaceIndex, {"targetSpaceIndex"});
    container.encodeForAlternativeKeys(migration.phase, {"phase"});
    container.encodeForAlternativeKeys(migration.transferSources, {"transferSources"});
}

// The id, the origin and the desktop's UUID under one of its two keys have no default. The rest
// may be missing: the display becomes empty, the index -1, the phase committed and the sources an
// empty list.
void from_json(const nlohmann::json& json, DesktopMigration& migration) {
    KeyedDecodingContainer container(json);
    // The phase is not listed because it gets its own check further down. The fields inside the
    // origin are checked when the origin itself is decoded.
    requireKinds(json, {{"id", FieldKind::text},
                        {"origin", FieldKind::object},
                        {"targetSpaceUUID", FieldKind::text},
                        {"desktopUUID", FieldKind::text},
                        {"targetDisplayIdentifier", FieldKind::text},
                        {"targetSpaceIndex", FieldKind::integer},
                        {"transferSources", FieldKind::list}});
    // A source that is no object, or one with a field of another kind, is damage too; a source missing a field
    // still empties the list.
    for (const char* key : {"transferSources", "transfer_sources"}) {
        // Done ahead of the real decoding, which answers a bad element with an empty list. A
        // source whose spaceUUID is a number would otherwise just lose the sources; here it
        // refuses the entry. Both spellings are tried because this search goes past the container.
        if (auto sources = json.find(key); sources != json.end() && sources->is_array()) {
            for (const auto& source : *sources) {
                if (!source.is_object()) {
                    throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                                    "each transfer source must be an object", {key});
                }
                requirePlaceKinds(source);
            }
        }
    }
    migration.id = container.decodeForAlternativeKeys<Foundation::UUID>({"id"});
    migration.origin = container.decodeForAlternativeKeys<DesktopOrigin>({"origin"});
    migration.desktopUUID =
        container.decodeForAlternativeKeys<std::string>({"targetSpaceUUID", "desktopUUID"});
    migration.targetDisplayIdentifier =
        container.decodeForAlternativeKeysOrDefault<std::string>({"targetDisplayIdentifier"}, "");
    migration.targetSpaceIndex =
        container.decodeForAlternativeKeysOrDefault<std::int64_t>({"targetSpaceIndex"}, -1);

    // Stands when the phase is absent or null; text that is present must name a known phase.
    migration.phase = DesktopMigration::Phase::committed;
    if (auto text = container.decodeForAlternativeKeys<std::optional<std::string>>({"phase"})) {
        auto read = DesktopMigration::phaseFromRawValue(*text);
        if (!read) {
            throw invalidPhase(*text);
        }
        migration.phase = *read;
    } else if (auto stored = json.find("phase"); stored != json.end() && !stored->is_null()) {
        // Reached when a phase is stored but could not be read as text, such as the number 3. The
        // entry is refused instead of passing as committed, and dump puts the raw value into the
        // message.
        throw invalidPhase(stored->dump());
    }

    // A missing list and one with an incomplete source both end up empty here; the wrapper is
    // taken off at once.
    migration.transferSources =
        container.decodeForAlternativeKeysOrDefault<CompleteLocations>({"transferSources"}, {}).locations;
}

} // namespace SpaceContinuity

// Feeds the three fields in a fixed order, so origins that agree in all of them hash alike.
// Equality and hash must cover matching fields: one ignored by equality but combined here would
// make equal keys miss each other.
std::size_t std::hash<SpaceContinuity::DesktopOrigin>::operator()(
    const SpaceContinuity::DesktopOrigin& origin) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(origin.displayIdentifier);
    hasher.combine(origin.spaceUUID);
    hasher.combine(origin.spaceIndex);
    return hasher.finalize();
}
