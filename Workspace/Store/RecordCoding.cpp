/*
 * Reads numeric fields so that an infinite or NaN value counts as absent, with an optional and a
 * throwing form.
 */
#include "Workspace/Store/RecordCoding.hpp"

namespace Workspace::RecordCoding {

std::optional<CGFloat> finiteNumber(const CodingSupport::KeyedDecodingContainer& container,
                                    std::initializer_list<std::string_view> keys) {
    auto value = container.decodeForAlternativeKeys<std::optional<CGFloat>>(keys);
    if (value && !isFiniteValue(*value)) {
        return std::nullopt;
    }
    return value;
}

CGFloat requiredFiniteNumber(const CodingSupport::KeyedDecodingContainer& container,
                             std::initializer_list<std::string_view> keys) {
    if (auto value = finiteNumber(container, keys)) {
        return *value;
    }
    // A missing number and a non-finite one both end here, so callers see the same failure for
    // either.
    throw CodingSupport::KeyLookupFailure(keys, {});
}

} // namespace Workspace::RecordCoding
