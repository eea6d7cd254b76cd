/*
 * Converts the captured layout state to and from JSON, falling back to empty collections instead
 * of failing when a field cannot be read.
 */
#include "VantrelIPC/Protocol/VantrelLayoutState.hpp"

#include "VantrelIPC/Protocol/LayoutCoding.hpp"

#include "Platform/CoreGraphics/Types/CGGeometryCoding.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace VantrelIPC {

void to_json(nlohmann::json& json, const VantrelLayoutState& state) {
    CodingSupport::KeyedEncodingContainer writer(json);
    writer.encodeForAlternativeKeys(state.windows, {"windows"});
    writer.encodeForAlternativeKeys(state.filledScreenSizes, {"filledScreenSizes"});
}

void from_json(const nlohmann::json& json, VantrelLayoutState& state) {
    CodingSupport::KeyedDecodingContainer reader(json);
    // The two fields fall back separately: an unreadable window list gives no windows but keeps
    // the screen sizes that could be read, and the other way round.
    state = VantrelLayoutState{
        LayoutCoding::lookup(reader, "windows", LayoutCoding::wholeList<VantrelWindowLayoutState>)
            .value_or(std::vector<VantrelWindowLayoutState>{}),
        reader.decodeForAlternativeKeysOrDefault<std::map<std::string, CGSize>>({"filledScreenSizes"}, {}),
    };
}

} // namespace VantrelIPC
