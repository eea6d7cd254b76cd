#include "WindowTools/Processes/ProcessStartTime.hpp"

#include <cmath>

namespace WindowTools {

ProcessStartTime ProcessStartTime::fromDate(Foundation::Date date) {
    // Whole seconds and the fraction apart, so the epoch shift adds no rounding of its own.
    double sinceReference = date.timeIntervalSinceReferenceDate;
    double whole = std::floor(sinceReference);
    auto seconds = static_cast<std::int64_t>(whole) +
                   static_cast<std::int64_t>(Foundation::Date::timeIntervalBetween1970AndReferenceDate);
    auto micros = static_cast<std::int64_t>(std::llround((sinceReference - whole) * 1e6));
    return ProcessStartTime{seconds * 1'000'000 + micros};
}

double ProcessStartTime::timeIntervalSince1970() const {
    return static_cast<double>(seconds()) + static_cast<double>(microseconds()) / 1'000'000.0;
}

Foundation::Date ProcessStartTime::date() const {
    return Foundation::Date::fromTimeIntervalSince1970(timeIntervalSince1970());
}

} // namespace WindowTools
