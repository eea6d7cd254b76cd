/*
 * Converts one window of a layout restore to and from JSON. Reading has no fallbacks, so a window
 * with any field missing throws, and that in turn fails the window list that contains it.
 */
#include "VantrelIPC/Protocol/VantrelRestoreWindow.hpp"

#include "Platform/CoreGraphics/Types/CGGeometryCoding.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace VantrelIPC {

void to_json(nlohmann::json& json, const VantrelRestoreWindow& window) {
    CodingSupport::KeyedEncodingContainer writer(json);
    writer.encodeForAlternativeKeys(window.identity, {"identity"});
    writer.encodeForAlternativeKeys(window.snapshotUUID, {"snapshotUUID"});
    writer.encodeForAlternativeKeys(window.targetFrame, {"targetFrame"});
    writer.encodeForAlternativeKeys(window.isFloating, {"isFloating"});
    writer.encodeForAlternativeKeys(window.isFilledScreen, {"isFilledScreen"});
    writer.encodeForAlternativeKeys(window.restoresWindowState, {"restoresWindowState"});
}

void from_json(const nlohmann::json& json, VantrelRestoreWindow& window) {
    CodingSupport::KeyedDecodingContainer reader(json);
    // The three flags at the end are matched to the struct by position alone. Adding or moving a
    // bool field means changing this list in step, since the compiler accepts them in any order.
    window = VantrelRestoreWindow{
        reader.decodeForAlternativeKeys<VantrelWindowIdentity>({"identity"}),
        reader.decodeForAlternativeKeys<Foundation::UUID>({"snapshotUUID"}),
        reader.decodeForAlternativeKeys<CGRect>({"targetFrame"}),
        reader.decodeForAlternativeKeys<bool>({"isFloating"}),
        reader.decodeForAlternativeKeys<bool>({"isFilledScreen"}),
        reader.decodeForAlternativeKeys<bool>({"restoresWindowState"}),
    };
}

} // namespace VantrelIPC
