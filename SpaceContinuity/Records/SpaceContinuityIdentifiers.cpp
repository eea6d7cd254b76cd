/*
 * Gives window identities and Space references their log text and their hashes. Each hash combines
 * the same fields that the defaulted equality compares, so a field taken out of equality must
 * leave the hash too, or equal values could land in different buckets.
 */
#include "SpaceContinuity/Records/SpaceContinuitySpaceReference.hpp"
#include "SpaceContinuity/Records/SpaceContinuityWindowIdentity.hpp"

#include "CoreSupport/Logging/LogDescription.hpp"
#include "WindowTools/Support/Hasher.hpp"

namespace SpaceContinuity {

std::string SpaceContinuityWindowIdentity::description() const {
    return "windowID: " + std::to_string(windowID) + ", ownerPID: " + std::to_string(ownerPID) +
           ", processLaunchDate: " +
           CoreSupport::logDescription(processLaunchDate.timeIntervalSinceReferenceDate);
}

// Key "A" with number 5 gives "A|5".
std::string SpaceContinuitySpaceReference::description() const {
    return uuid + "|" + std::to_string(id64);
}

} // namespace SpaceContinuity

std::size_t std::hash<SpaceContinuity::SpaceContinuityWindowIdentity>::operator()(
    const SpaceContinuity::SpaceContinuityWindowIdentity& identity) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(identity.windowID);
    hasher.combine(identity.ownerPID);
    // The start date keeps apart two process instances that had the same pid and window number.
    hasher.combine(identity.processLaunchDate);
    return hasher.finalize();
}

std::size_t std::hash<SpaceContinuity::SpaceContinuitySpaceReference>::operator()(
    const SpaceContinuity::SpaceContinuitySpaceReference& reference) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(reference.uuid);
    hasher.combine(reference.id64);
    return hasher.finalize();
}
