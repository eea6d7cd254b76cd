#pragma once

#include <cstdint>

namespace Foundation {

// A proleptic Gregorian date and time of day, without a zone: the arithmetic behind fixed-offset formats.
struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    static CivilTime fromUnixSeconds(std::int64_t seconds);
    std::int64_t toUnixSeconds() const;
    // Month 1–12, a day that month has, hour 0–23, minute and second 0–59.
    bool isValid() const;
};

} // namespace Foundation
