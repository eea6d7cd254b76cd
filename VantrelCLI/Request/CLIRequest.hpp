#pragma once

#include "VantrelCLI/Request/CLIArguments.hpp"
#include "VantrelCLI/Request/CLIOperation.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace VantrelCLI {

// One request as sent to the companion. A default request has a fresh random `id`, and so does a request read
// from JSON without one.
struct CLIRequest {
    std::int64_t protocolVersion = 2;
    Foundation::UUID id;
    CLIOperation operation = CLIOperation::status;
    CLIArguments arguments;
    // The state revision the caller last observed; a mutation carrying it is refused once the state moved on.
    std::optional<std::string> ifRevision;
    bool dryRun = false;

    static constexpr std::array<std::string_view, 6> codingKeys{"protocolVersion", "id",         "operation",
                                                                "arguments",       "ifRevision", "dryRun"};
    template <class Self> static auto codingFields(Self& self) {
        return std::tie(self.protocolVersion, self.id, self.operation, self.arguments, self.ifRevision,
                        self.dryRun);
    }
    friend bool operator==(const CLIRequest& first, const CLIRequest& second) {
        return wire::sameFields(first, second);
    }
};

} // namespace VantrelCLI
