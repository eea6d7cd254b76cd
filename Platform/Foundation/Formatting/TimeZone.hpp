#pragma once

#include "Platform/Foundation/Values/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// A time zone by its identifier ("Europe/Berlin", "UTC", "GMT+01:00"), with real rules from the time-zone
// database.
class TimeZone {
public:
    // The process's zone ($TZ, else the system's setting), read once.
    static TimeZone current();
    static TimeZone utc();
    // Nothing for an identifier the database does not know.
    static std::optional<TimeZone> named(std::string_view identifier);
    // A fixed offset; nothing beyond ±18 hours.
    static std::optional<TimeZone> fromSecondsFromGMT(int seconds);

    const std::string& identifier() const { return identifier_; }
    // The offset from UTC in force at `date`, daylight saving included.
    int secondsFromGMT(Date date) const;

    friend bool operator==(const TimeZone&, const TimeZone&) = default;

private:
    explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

} // namespace Foundation
