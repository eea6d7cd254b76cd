/*
 * Makes time zones from the process default, an identifier or a fixed offset, and asks the Unicode
 * library's calendar for the offset in force at a date. A zone holds nothing but its identifier,
 * so every offset query converts that string again and opens and closes a calendar of its own.
 */
#include "Platform/Foundation/Formatting/TimeZone.hpp"

#include "Platform/Foundation/Formatting/UnicodeText.hpp"

#include <cstdio>
#include <cstdlib>
#include <unicode/ucal.h>

namespace Foundation {

TimeZone TimeZone::current() {
    static const TimeZone zone = [] {
        UChar buffer[128];
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucal_getDefaultTimeZone(buffer, 128, &status);
        // The result is kept for the life of the process, so a failure here means UTC from then
        // on.
        if (U_FAILURE(status) || length <= 0) {
            return utc();
        }
        return TimeZone(detail::toUTF8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer),
                                                           static_cast<std::size_t>(length))));
    }();
    return zone;
}

TimeZone TimeZone::utc() {
    return TimeZone("UTC");
}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    std::u16string id = detail::toUTF16(identifier);
    if (id.empty()) {
        return std::nullopt;
    }
    UChar canonical[128];
    UBool isSystemID = false;
    UErrorCode status = U_ZERO_ERROR;
    // Only the status is used. The identifier is kept as the caller wrote it, so two aliases of
    // one zone compare as different.
    ucal_getCanonicalTimeZoneID(reinterpret_cast<const UChar*>(id.data()), static_cast<int32_t>(id.size()),
                                canonical, 128, &isSystemID, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return TimeZone(std::string(identifier));
}

std::optional<TimeZone> TimeZone::fromSecondsFromGMT(int seconds) {
    if (std::abs(seconds) > 18 * 3600) {
        return std::nullopt;
    }
    if (seconds == 0) {
        return TimeZone("GMT");
    }
    // The sign is written on its own so that the divisions work on a positive number: -19800 gives
    // 19800, then 5 hours and 30 minutes, hence "GMT-05:30".
    int magnitude = std::abs(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', magnitude / 3600,
                  (magnitude / 60) % 60);
    return TimeZone(text);
}

int TimeZone::secondsFromGMT(Date date) const {
    std::u16string id = detail::toUTF16(identifier_);
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar = ucal_open(reinterpret_cast<const UChar*>(id.data()),
                                    static_cast<int32_t>(id.size()), "en_US_POSIX", UCAL_GREGORIAN, &status);
    if (U_FAILURE(status)) {
        return 0;
    }
    ucal_setMillis(calendar, date.timeIntervalSince1970() * 1000.0, &status);
    // Both offsets are in milliseconds; 3600000 for the zone plus 3600000 for daylight saving
    // gives 7200 seconds. Library calls do nothing once the status holds a failure, so one check
    // after closing covers them all.
    int32_t zone = ucal_get(calendar, UCAL_ZONE_OFFSET, &status);
    int32_t daylight = ucal_get(calendar, UCAL_DST_OFFSET, &status);
    ucal_close(calendar);
    return U_FAILURE(status) ? 0 : (zone + daylight) / 1000;
}

} // namespace Foundation
