/*
 * Converts a floating-state restore to and from JSON: the target, the windows and a map from
 * window id to floating state. The map passes through the LayoutCoding helpers, so {7: true, 9:
 * false} becomes [7, true, 9, false].
 */
#include "VantrelIPC/Protocol/VantrelFloatingRestore.hpp"

#include "VantrelIPC/Protocol/LayoutCoding.hpp"

#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace VantrelIPC {

void to_json(nlohmann::json& json, const VantrelFloatingRestore& restore) {
    CodingSupport::KeyedEncodingContainer writer(json);
    writer.encodeForAlternativeKeys(restore.target, {"target"});
    writer.encodeForAlternativeKeys(restore.windows, {"windows"});
    writer.encodeForAlternativeKeys(LayoutCoding::windowIDMapJSON(restore.statesByWindowID),
                                    {"statesByWindowID"});
}

void from_json(const nlohmann::json& json, VantrelFloatingRestore& restore) {
    CodingSupport::KeyedDecodingContainer reader(json);
    auto target = reader.decodeForAlternativeKeys<VantrelRestoreTarget>({"target"});
    auto windows = LayoutCoding::required(reader, "windows", LayoutCoding::wholeList<VantrelWindowIdentity>);
    // The whole value is built before it is assigned, so a missing or bad field throws and leaves
    // `restore` as it was.
    restore = VantrelFloatingRestore{
        std::move(target),
        std::move(windows),
        LayoutCoding::required(reader, "statesByWindowID", LayoutCoding::windowIDMap<bool>),
    };
}

} // namespace VantrelIPC
