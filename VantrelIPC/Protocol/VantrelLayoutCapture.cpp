/*
 * Converts a layout capture request to and from JSON, with the snapshot map going through the
 * LayoutCoding helpers because its keys are window ids, not strings.
 */
#include "VantrelIPC/Protocol/VantrelLayoutCapture.hpp"

#include "VantrelIPC/Protocol/LayoutCoding.hpp"

#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace VantrelIPC {

void to_json(nlohmann::json& json, const VantrelLayoutCapture& capture) {
    CodingSupport::KeyedEncodingContainer writer(json);
    writer.encodeForAlternativeKeys(capture.spaceUUID, {"spaceUUID"});
    writer.encodeForAlternativeKeys(LayoutCoding::windowIDMapJSON(capture.snapshotUUIDByWindowID),
                                    {"snapshotUUIDByWindowID"});
}

void from_json(const nlohmann::json& json, VantrelLayoutCapture& capture) {
    CodingSupport::KeyedDecodingContainer reader(json);
    auto spaceUUID = reader.decodeForAlternativeKeys<std::string>({"spaceUUID"});
    // Assigned only once both fields have been read; a failure in either leaves `capture`
    // unchanged.
    capture = VantrelLayoutCapture{
        std::move(spaceUUID),
        LayoutCoding::required(reader, "snapshotUUIDByWindowID", LayoutCoding::windowIDMap<Foundation::UUID>),
    };
}

} // namespace VantrelIPC
