#pragma once

#include "Workspace/Store/FiniteValue.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"

#include <initializer_list>
#include <optional>
#include <string_view>

// Reading helpers shared by the stored records.
namespace Workspace::RecordCoding {

// A finite number under the field's keys, with the lenient conversions (numeric text included). Nothing when no
// key gives a finite number.
std::optional<CGFloat> finiteNumber(const CodingSupport::KeyedDecodingContainer& container,
                                    std::initializer_list<std::string_view> keys);
// The same for a required field: throws the lookup failure.
CGFloat requiredFiniteNumber(const CodingSupport::KeyedDecodingContainer& container,
                             std::initializer_list<std::string_view> keys);

} // namespace Workspace::RecordCoding
