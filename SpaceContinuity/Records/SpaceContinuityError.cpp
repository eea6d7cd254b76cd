/*
 * Builds the errors of desktop continuity and reads their payloads back. Each factory pairs a case
 * with the payload type that belongs to it, and the private constructor turns the pair into the
 * message handed to the base class. The accessors later look into the same variant by type, so the
 * type a factory stores decides which accessor answers.
 */
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"

#include <array>

namespace SpaceContinuity {

// The base class is initialised before the members, so describe reads the payload while it is
// still whole; only afterwards is it moved into payload_.
SpaceContinuityError::SpaceContinuityError(Case value, Payload payload)
    : Foundation::Error(describe(value, payload)), case_(value), payload_(std::move(payload)) {
}

SpaceContinuityError SpaceContinuityError::displayUnavailable(std::string displayIdentifier) {
    return {Case::displayUnavailable, std::move(displayIdentifier)};
}
SpaceContinuityError SpaceContinuityError::spaceUnavailable(std::string spaceUUID) {
    return {Case::spaceUnavailable, std::move(spaceUUID)};
}
SpaceContinuityError SpaceContinuityError::unsupportedSpace(std::string spaceUUID) {
    return {Case::unsupportedSpace, std::move(spaceUUID)};
}
// The index is stored as std::int64_t, so windowID() gives nothing for this case; the number is
// reached through payload().
SpaceContinuityError SpaceContinuityError::invalidDestinationIndex(std::int64_t index) {
    return {Case::invalidDestinationIndex, index};
}
// CGWindowID matches its own variant alternative exactly and is preferred over a conversion to
// std::int64_t. The lookup in windowID() depends on that.
SpaceContinuityError SpaceContinuityError::windowUnavailable(CGWindowID windowID) {
    return {Case::windowUnavailable, windowID};
}
SpaceContinuityError SpaceContinuityError::windowMembershipChanged(CGWindowID windowID) {
    return {Case::windowMembershipChanged, windowID};
}
SpaceContinuityError SpaceContinuityError::windowIdentityChanged(SpaceContinuityWindowIdentity identity) {
    return {Case::windowIdentityChanged, identity};
}
SpaceContinuityError SpaceContinuityError::desktopNotEmpty(std::string spaceUUID) {
    return {Case::desktopNotEmpty, std::move(spaceUUID)};
}
// The empty braces select the variant's first alternative, std::monostate, which describe takes as
// the sign to leave out the parentheses.
SpaceContinuityError SpaceContinuityError::unavailable() {
    return {Case::unavailable, {}};
}
SpaceContinuityError SpaceContinuityError::inconsistentSnapshot() {
    return {Case::inconsistentSnapshot, {}};
}
SpaceContinuityError SpaceContinuityError::operationInProgress() {
    return {Case::operationInProgress, {}};
}
SpaceContinuityError SpaceContinuityError::windowInventoryUnavailable() {
    return {Case::windowInventoryUnavailable, {}};
}
SpaceContinuityError SpaceContinuityError::conflictingSnapshots() {
    return {Case::conflictingSnapshots, {}};
}
SpaceContinuityError SpaceContinuityError::verificationTimedOut() {
    return {Case::verificationTimedOut, {}};
}

// get_if yields null for another alternative instead of throwing. An empty string is still a
// payload and comes back as an empty text, not as nothing.
std::optional<std::string> SpaceContinuityError::text() const {
    const auto* value = std::get_if<std::string>(&payload_);
    return value ? std::optional(*value) : std::nullopt;
}

std::optional<CGWindowID> SpaceContinuityError::windowID() const {
    const auto* value = std::get_if<CGWindowID>(&payload_);
    return value ? std::optional(*value) : std::nullopt;
}

std::optional<SpaceContinuityWindowIdentity> SpaceContinuityError::identity() const {
    const auto* value = std::get_if<SpaceContinuityWindowIdentity>(&payload_);
    return value ? std::optional(*value) : std::nullopt;
}

std::string SpaceContinuityError::caseName(Case value) {
    // The enumerator's value is the index, so the names must stay in the order of Case and the
    // array must grow with it: windowUnavailable is 4 and reads names[4].
    static constexpr std::array<const char*, 14> names{
        "displayUnavailable",      "spaceUnavailable",     "unsupportedSpace",
        "invalidDestinationIndex", "windowUnavailable",    "windowMembershipChanged",
        "windowIdentityChanged",   "desktopNotEmpty",      "unavailable",
        "inconsistentSnapshot",    "operationInProgress",  "windowInventoryUnavailable",
        "conflictingSnapshots",    "verificationTimedOut",
    };
    return names[static_cast<std::size_t>(value)];
}

std::string SpaceContinuityError::describe(Case value, const Payload& payload) {
    std::string inner = std::visit(
        [](const auto& item) -> std::string {
            using T = std::decay_t<decltype(item)>;
            // The branches are chosen at compile time, because std::to_string does not compile for
            // a string or an identity. The last one takes both number types.
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "";
            } else if constexpr (std::is_same_v<T, std::string>) {
                return item;
            } else if constexpr (std::is_same_v<T, SpaceContinuityWindowIdentity>) {
                return item.description();
            } else {
                return std::to_string(item);
            }
        },
        payload);
    auto name = caseName(value);
    // The test is on the payload's type, not on inner being empty: a spaceUnavailable with an
    // empty key reads "spaceUnavailable()".
    return std::holds_alternative<std::monostate>(payload) ? name : name + "(" + inner + ")";
}

} // namespace SpaceContinuity
