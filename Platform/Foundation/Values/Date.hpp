#pragma once

#include <nlohmann/json.hpp>

#include <compare>
#include <functional>

namespace Foundation {

// A point in time: seconds since 2001-01-01 00:00:00 UTC, as the platform counts them.
struct Date {
    double timeIntervalSinceReferenceDate = 0;

    // Seconds from 1970-01-01 to 2001-01-01.
    static constexpr double timeIntervalBetween1970AndReferenceDate = 978307200.0;

    // Reads the wall clock of the concurrency runtime, so tests on the virtual clock see virtual time.
    static Date now();
    static constexpr Date fromTimeIntervalSince1970(double seconds) {
        return Date{seconds - timeIntervalBetween1970AndReferenceDate};
    }
    static constexpr Date fromTimeIntervalSinceReferenceDate(double seconds) { return Date{seconds}; }
    // The platform's year-1 and year-4001 sentinels.
    static constexpr Date distantPast() { return Date{-63114076800.0}; }
    static constexpr Date distantFuture() { return Date{63113904000.0}; }

    constexpr double timeIntervalSince1970() const {
        return timeIntervalSinceReferenceDate + timeIntervalBetween1970AndReferenceDate;
    }
    constexpr double timeIntervalSince(Date other) const {
        return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate;
    }
    // Seconds from now to this date (negative when it lies in the past).
    double timeIntervalSinceNow() const;
    constexpr Date addingTimeInterval(double seconds) const {
        return Date{timeIntervalSinceReferenceDate + seconds};
    }

    friend constexpr Date operator+(Date date, double seconds) { return date.addingTimeInterval(seconds); }
    friend constexpr Date operator-(Date date, double seconds) { return date.addingTimeInterval(-seconds); }
    friend constexpr double operator-(Date a, Date b) { return a.timeIntervalSince(b); }
    Date& operator+=(double seconds) { return *this = addingTimeInterval(seconds); }
    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

// JSON form: by the date strategy of the encoder or decoder in charge (seconds since 2001 when none is).
void to_json(nlohmann::json& json, const Date& date);
void from_json(const nlohmann::json& json, Date& date);

} // namespace Foundation

template <> struct std::hash<Foundation::Date> {
    std::size_t operator()(const Foundation::Date& date) const noexcept {
        // +0 and -0 are equal dates.
        double value = date.timeIntervalSinceReferenceDate == 0 ? 0.0 : date.timeIntervalSinceReferenceDate;
        return std::hash<double>{}(value);
    }
};
