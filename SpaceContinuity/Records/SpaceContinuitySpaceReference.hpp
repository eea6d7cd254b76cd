#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace SpaceContinuity {

// A Space named both ways: its key and its number.
struct SpaceContinuitySpaceReference {
    std::string uuid;
    std::uint64_t id64 = 0;

    // "<key>|<id64>".
    std::string description() const;

    friend bool operator==(const SpaceContinuitySpaceReference&,
                           const SpaceContinuitySpaceReference&) = default;
};

} // namespace SpaceContinuity

template <> struct std::hash<SpaceContinuity::SpaceContinuitySpaceReference> {
    std::size_t operator()(const SpaceContinuity::SpaceContinuitySpaceReference& reference) const noexcept;
};
