/*
 * Converts a layout restore to and from JSON. Reading is strict for the target and the window list
 * but lenient for the two flags, so a sender that leaves the flags out is still understood.
 */
#include "VantrelIPC/Protocol/VantrelLayoutRestore.hpp"

#include "VantrelIPC/Protocol/LayoutCoding.hpp"

#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace VantrelIPC {

void to_json(nlohmann::json& json, const VantrelLayoutRestore& restore) {
    CodingSupport::KeyedEncodingContainer writer(json);
    writer.encodeForAlternativeKeys(restore.target, {"target"});
    writer.encodeForAlternativeKeys(restore.windows, {"windows"});
    writer.encodeForAlternativeKeys(restore.layoutSnapshot, {"layoutSnapshot"});
    writer.encodeForAlternativeKeys(restore.preservesWindowFrames, {"preservesWindowFrames"});
    writer.encodeForAlternativeKeys(restore.requiresWindowCountChange, {"requiresWindowCountChange"});
}

void from_json(const nlohmann::json& json, VantrelLayoutRestore& restore) {
    CodingSupport::KeyedDecodingContainer reader(json);
    auto target = reader.decodeForAlternativeKeys<VantrelRestoreTarget>({"target"});
    auto windows = LayoutCoding::required(reader, "windows", LayoutCoding::wholeList<VantrelRestoreWindow>);
    // Values are given by position and must keep the order of the struct's fields. The two flags
    // are both bool, so swapping them would compile and quietly exchange their meaning.
    restore = VantrelLayoutRestore{
        std::move(target),
        std::move(windows),
        reader.decodeForAlternativeKeys<std::optional<std::string>>({"layoutSnapshot"}),
        reader.decodeForAlternativeKeysOrDefault<bool>({"preservesWindowFrames"}, false),
        reader.decodeForAlternativeKeysOrDefault<bool>({"requiresWindowCountChange"}, false),
    };
}

} // namespace VantrelIPC
