/*
 * Stores a pair of ids as a JSON object, reads it back, and hashes it for hashed containers.
 * Reading writes straight into the record it is given, one id after the other, so a failure on the
 * second id leaves the first already replaced.
 */
#include "Workspace/Store/BindingRelationship.hpp"

#include "WindowTools/Support/Hasher.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace Workspace {

void to_json(nlohmann::json& json, const BindingRelationship& relationship) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(relationship.bindingID, {"bindingID"});
    container.encodeForAlternativeKeys(relationship.desktopID, {"desktopID"});
}

void from_json(const nlohmann::json& json, BindingRelationship& relationship) {
    CodingSupport::KeyedDecodingContainer container(json);
    relationship.bindingID = container.decodeForAlternativeKeys<Foundation::UUID>({"bindingID"});
    relationship.desktopID = container.decodeForAlternativeKeys<Foundation::UUID>({"desktopID"});
}

} // namespace Workspace

// Feeds both ids that the defaulted equality compares, so equal pairs hash equally.
std::size_t std::hash<Workspace::BindingRelationship>::operator()(
    const Workspace::BindingRelationship& relationship) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(relationship.bindingID);
    hasher.combine(relationship.desktopID);
    return hasher.finalize();
}
