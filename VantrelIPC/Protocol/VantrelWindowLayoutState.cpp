/*
 * Converts the captured state of one window to and from JSON, with a required identity and space
 * and an optional frame and floating flag.
 */
#include "VantrelIPC/Protocol/VantrelWindowLayoutState.hpp"

#include "Platform/CoreGraphics/Types/CGGeometryCoding.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace VantrelIPC {

void to_json(nlohmann::json& json, const VantrelWindowLayoutState& state) {
    CodingSupport::KeyedEncodingContainer writer(json);
    writer.encodeForAlternativeKeys(state.identity, {"identity"});
    writer.encodeForAlternativeKeys(state.spaceUUID, {"spaceUUID"});
    writer.encodeForAlternativeKeys(state.logicalFrame, {"logicalFrame"});
    writer.encodeForAlternativeKeys(state.isFloating, {"isFloating"});
}

void from_json(const nlohmann::json& json, VantrelWindowLayoutState& state) {
    CodingSupport::KeyedDecodingContainer reader(json);
    // Reading the last two as optionals keeps "not known" apart from a real value: an absent
    // isFloating stays empty and does not turn into false.
    state = VantrelWindowLayoutState{
        reader.decodeForAlternativeKeys<VantrelWindowIdentity>({"identity"}),
        reader.decodeForAlternativeKeys<std::string>({"spaceUUID"}),
        reader.decodeForAlternativeKeys<std::optional<CGRect>>({"logicalFrame"}),
        reader.decodeForAlternativeKeys<std::optional<bool>>({"isFloating"}),
    };
}

} // namespace VantrelIPC
