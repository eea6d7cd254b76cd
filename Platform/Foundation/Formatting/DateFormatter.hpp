#pragma once

#include "Platform/Foundation/Formatting/TimeZone.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// Formats and parses dates with a fixed pattern ("yyyy-MM-dd HH:mm:ss.SSS") in a locale and a time zone, by
// the Unicode date-pattern letters. Safe to share between threads.
class DateFormatter {
public:
    // Locale "en_US_POSIX", the current time zone, an empty pattern.
    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    void setDateFormat(std::string pattern);
    std::string dateFormat() const;
    void setLocale(std::string identifier);
    std::string locale() const;
    void setTimeZone(TimeZone zone);
    TimeZone timeZone() const;

    // `string(from:)`.
    std::string string(Date date) const;
    // `date(from:)`: the whole text must match the pattern; anything else gives nothing.
    std::optional<Date> date(std::string_view text) const;

private:
    struct Engine;
    Engine& engineLocked() const;

    mutable std::mutex mutex_;
    std::string pattern_;
    std::string locale_ = "en_US_POSIX";
    TimeZone timeZone_;
    mutable std::unique_ptr<Engine> engine_;
};

} // namespace Foundation
