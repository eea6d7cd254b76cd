/*
 * Converts a window's identity to and from JSON, the form nested in the window records and window
 * lists of the other messages.
 */
#include "VantrelIPC/Protocol/VantrelWindowIdentity.hpp"

#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace VantrelIPC {

void to_json(nlohmann::json& json, const VantrelWindowIdentity& identity) {
    CodingSupport::KeyedEncodingContainer writer(json);
    writer.encodeForAlternativeKeys(identity.windowID, {"windowID"});
    writer.encodeForAlternativeKeys(identity.pid, {"pid"});
    writer.encodeForAlternativeKeys(identity.processLaunchDate, {"processLaunchDate"});
}

void from_json(const nlohmann::json& json, VantrelWindowIdentity& identity) {
    CodingSupport::KeyedDecodingContainer reader(json);
    // Nothing falls back to the struct's zero defaults: a missing part throws, so a partly read
    // identity cannot be compared with a real window.
    identity = VantrelWindowIdentity{
        reader.decodeForAlternativeKeys<std::uint32_t>({"windowID"}),
        reader.decodeForAlternativeKeys<std::int32_t>({"pid"}),
        reader.decodeForAlternativeKeys<Foundation::Date>({"processLaunchDate"}),
    };
}

} // namespace VantrelIPC
