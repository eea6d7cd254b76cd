/*
 * Writes and reads internet date-time text by hand, with CivilTime doing the calendar arithmetic.
 * Formatting shifts the instant by the zone's offset and then splits it into fields; parsing moves
 * one cursor from left to right through date, time, fraction and offset, and gives nothing at the
 * first mismatch. The zone matters for writing alone, since parsed text must carry its own offset.
 */
#include "Platform/Foundation/Formatting/ISO8601DateFormatter.hpp"

#include "Platform/Foundation/Formatting/CivilTime.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Foundation {
namespace {

// Reads exactly the given count of digits. The cursor moves only on success, but the value may
// already be overwritten when it fails.
bool readDigits(std::string_view text, std::size_t& at, int count, int& value) {
    if (at + static_cast<std::size_t>(count) > text.size()) {
        return false;
    }
    value = 0;
    for (int i = 0; i < count; ++i) {
        char c = text[at + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    at += static_cast<std::size_t>(count);
    return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

} // namespace

std::string ISO8601DateFormatter::string(Date date) const {
    double unix = date.timeIntervalSince1970();
    // Milliseconds, floored, so a time never rounds up into the next second.
    auto totalMillis = static_cast<std::int64_t>(std::floor(unix * 1000.0));
    // The offset is asked for this date, as a zone with daylight saving time has different ones
    // over the year.
    int offset = zone_.identifier() == "UTC" ? 0 : zone_.secondsFromGMT(date);
    std::int64_t localMillis = totalMillis + static_cast<std::int64_t>(offset) * 1000;
    // Rounds down so that the milliseconds stay within 0 to 999: -1 gives second -1 and 999
    // milliseconds, not a negative remainder.
    std::int64_t seconds = localMillis >= 0 ? localMillis / 1000 : -((-localMillis + 999) / 1000);
    int millis = static_cast<int>(localMillis - seconds * 1000);
    CivilTime civil = CivilTime::fromUnixSeconds(seconds);

    char text[64];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", civil.year, civil.month,
                               civil.day, civil.hour, civil.minute, civil.second);
    std::string result(text, static_cast<std::size_t>(length));
    if (options_.withFractionalSeconds) {
        std::snprintf(text, sizeof text, ".%03d", millis);
        result += text;
    }
    // Decided by the offset and not by the zone's name, so another zone that stands at zero on
    // this date also gets "Z".
    if (offset == 0) {
        result += "Z";
    } else {
        // The sign is written apart, so the divisions work on a positive number: -12600 gives
        // "-03:30".
        int magnitude = std::abs(offset);
        std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                      (magnitude / 60) % 60);
        result += text;
    }
    return result;
}

std::optional<Date> ISO8601DateFormatter::date(std::string_view text) const {
    std::size_t at = 0;
    CivilTime civil;
    if (!readDigits(text, at, 4, civil.year) || !expect(text, at, '-') ||
        !readDigits(text, at, 2, civil.month) || !expect(text, at, '-') ||
        !readDigits(text, at, 2, civil.day) || !expect(text, at, 'T') ||
        !readDigits(text, at, 2, civil.hour) || !expect(text, at, ':') ||
        !readDigits(text, at, 2, civil.minute) || !expect(text, at, ':') ||
        !readDigits(text, at, 2, civil.second)) {
        return std::nullopt;
    }
    // Digits alone would let "2025-02-30" or hour 24 through.
    if (!civil.isValid()) {
        return std::nullopt;
    }
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        if (!options_.withFractionalSeconds) {
            return std::nullopt;
        }
        ++at;
        double scale = 0.1;
        std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Each digit weighs a tenth of the one before: ".25" adds 2 × 0.1 and 5 × 0.01. The
            // number of digits is not limited.
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        // A point without a digit after it is refused.
        if (at == start) {
            return std::nullopt;
        }
    } else if (options_.withFractionalSeconds) {
        return std::nullopt;
    }
    int offset = 0;
    if (expect(text, at, 'Z')) {
        offset = 0;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int sign = text[at] == '-' ? -1 : 1;
        ++at;
        int hours = 0;
        int minutes = 0;
        if (!readDigits(text, at, 2, hours)) {
            return std::nullopt;
        }
        // The result is ignored on purpose, which makes the colon optional: "+0200" reads like
        // "+02:00".
        expect(text, at, ':');
        if (!readDigits(text, at, 2, minutes) || hours > 18 || minutes > 59) {
            return std::nullopt;
        }
        // The sign covers the minutes too: "-03:30" is -12600 seconds, not -3 hours plus 30
        // minutes.
        offset = sign * (hours * 3600 + minutes * 60);
    } else {
        return std::nullopt;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    // Local time minus offset gives UTC: 09:30 at "+02:00" is 07:30.
    double unix = static_cast<double>(civil.toUnixSeconds() - offset) + fraction;
    return Date::fromTimeIntervalSince1970(unix);
}

} // namespace Foundation
