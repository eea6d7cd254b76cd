/*
 * Converts the session and desktop address of a restore step to and from JSON, failing if any part
 * is missing.
 */
#include "VantrelIPC/Protocol/VantrelRestoreTarget.hpp"

#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace VantrelIPC {

void to_json(nlohmann::json& json, const VantrelRestoreTarget& target) {
    CodingSupport::KeyedEncodingContainer writer(json);
    writer.encodeForAlternativeKeys(target.sessionID, {"sessionID"});
    writer.encodeForAlternativeKeys(target.spaceUUID, {"spaceUUID"});
    writer.encodeForAlternativeKeys(target.displayIdentifier, {"displayIdentifier"});
}

void from_json(const nlohmann::json& json, VantrelRestoreTarget& target) {
    CodingSupport::KeyedDecodingContainer reader(json);
    // Both trailing fields are strings, so their order here must match the struct; exchanged, they
    // would compile and address the wrong desktop.
    target = VantrelRestoreTarget{
        reader.decodeForAlternativeKeys<Foundation::UUID>({"sessionID"}),
        reader.decodeForAlternativeKeys<std::string>({"spaceUUID"}),
        reader.decodeForAlternativeKeys<std::string>({"displayIdentifier"}),
    };
}

} // namespace VantrelIPC
