/*
 * Holds what a mutation did, window by window, together with the key and field lists from which it
 * is coded and compared.
 */
#pragma once

#include "VantrelCLI/Model/WireCoding.hpp"

#include <optional>
#include <string>
#include <vector>

namespace VantrelCLI {

// The outcome of a mutation: the windows it addressed, and which of their updates succeeded or failed.
struct CLIMutationResult {
    std::vector<std::string> affectedWindowIds;
    std::vector<std::string> completedWindowIds;
    std::vector<std::string> failedWindowIds;
    std::optional<std::string> groupId;
    std::optional<std::string> message;

    // Same order as the members in `codingFields`, name for name. A new field goes at the same
    // place in both, and the array size grows with it: a size left too large would add an empty
    // key.
    static constexpr std::array<std::string_view, 5> codingKeys{"affectedWindowIds", "completedWindowIds",
                                                                "failedWindowIds", "groupId", "message"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.affectedWindowIds, self.completedWindowIds, self.failedWindowIds, self.groupId,
                        self.message);
    }
    friend bool operator==(const CLIMutationResult& first, const CLIMutationResult& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
