#pragma once

#include "Platform/Foundation/Formatting/TimeZone.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// Internet date-time text ("2025-03-01T09:30:00Z"), with or without fractional seconds (milliseconds).
class ISO8601DateFormatter {
public:
    struct Options {
        bool withFractionalSeconds = false;
    };

    // UTC, whole seconds.
    ISO8601DateFormatter() : zone_(TimeZone::utc()) {}
    explicit ISO8601DateFormatter(Options options, TimeZone zone = TimeZone::utc())
        : options_(options), zone_(std::move(zone)) {}

    // "Z" in UTC, else the zone's offset as "+hh:mm".
    std::string string(Date date) const;
    // Accepts "Z" or a "+hh:mm" offset. Fractional seconds are required with the option and refused without
    // it, as the platform's formatter does.
    std::optional<Date> date(std::string_view text) const;

private:
    Options options_;
    TimeZone zone_;
};

} // namespace Foundation
