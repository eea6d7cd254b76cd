#pragma once

#include "VantrelCLI/Model/WireCoding.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIMutationResult.hpp"

#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <optional>
#include <string>

namespace VantrelCLI {

// The lifecycle of one accepted mutation, kept under its request's identifier. `status` runs "queued",
// "running", then one of "succeeded", "partial" and "failed", which come with `finishedAt`.
struct CLIOperationRecord {
    Foundation::UUID id;
    std::string status = "queued";
    Foundation::Date startedAt = Foundation::Date::now();
    std::optional<Foundation::Date> finishedAt;
    std::optional<CLIMutationResult> result;
    std::optional<CLIError> error;

    static constexpr std::array<std::string_view, 6> codingKeys{"id",         "status", "startedAt",
                                                                "finishedAt", "result", "error"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.id, self.status, self.startedAt, self.finishedAt, self.result, self.error);
    }
    friend bool operator==(const CLIOperationRecord& first, const CLIOperationRecord& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
