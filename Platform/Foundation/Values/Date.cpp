/*
 * Reads the current time and converts dates to and from JSON in the form the current
 * JSONCodingContext selects. A date is held as seconds since 2001, so the 1970-based forms are
 * shifted on the way out and back in. Both directions look up the strategy on each call, so a
 * value reads back correctly only under the strategy it was written with.
 */
#include "Platform/Foundation/Values/Date.hpp"

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Coding/JSONCodingContext.hpp"
#include "Platform/Foundation/Formatting/ISO8601DateFormatter.hpp"

#include <cmath>

namespace Foundation {

Date Date::now() {
    return fromTimeIntervalSince1970(Concurrency::WallClock::nowUnixSeconds());
}

double Date::timeIntervalSinceNow() const {
    return timeIntervalSince(now());
}

void to_json(nlohmann::json& json, const Date& date) {
    switch (JSONCodingContext::current().dateStrategy) {
    case DateCodingStrategy::secondsSinceReferenceDate:
        json = date.timeIntervalSinceReferenceDate;
        break;
    case DateCodingStrategy::secondsSince1970:
        json = date.timeIntervalSince1970();
        break;
    case DateCodingStrategy::millisecondsSince1970:
        json = date.timeIntervalSince1970() * 1000.0;
        break;
    case DateCodingStrategy::iso8601:
        json = ISO8601DateFormatter().string(date);
        break;
    }
}

void from_json(const nlohmann::json& json, Date& date) {
    auto strategy = JSONCodingContext::current().dateStrategy;
    // Text is handled apart and returns here, since the other strategies share the number checks
    // below. The target date is assigned only after its input has passed, so a throw leaves it
    // unchanged.
    if (strategy == DateCodingStrategy::iso8601) {
        if (!json.is_string()) {
            throw DecodingError(DecodingError::Kind::typeMismatch,
                                "Expected date text but found " + std::string(json.type_name()) + ".");
        }
        auto parsed = ISO8601DateFormatter().date(json.get_ref<const std::string&>());
        if (!parsed) {
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                "Expected date string to be ISO8601-formatted.");
        }
        date = *parsed;
        return;
    }
    if (!json.is_number()) {
        throw DecodingError(DecodingError::Kind::typeMismatch,
                            "Expected a number of seconds but found " + std::string(json.type_name()) + ".");
    }
    double value = json.get<double>();
    // A JSON value built in memory can hold NaN or infinity, which would make a date that does not
    // order properly.
    if (!std::isfinite(value)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "The date is not a finite number.");
    }
    switch (strategy) {
    case DateCodingStrategy::secondsSince1970:
        date = Date::fromTimeIntervalSince1970(value);
        break;
    case DateCodingStrategy::millisecondsSince1970:
        // For example, 978307200000 becomes 978307200 seconds since 1970, which is 0 in the stored
        // form.
        date = Date::fromTimeIntervalSince1970(value / 1000.0);
        break;
    // Seconds since 2001 are already the stored form and need no shift.
    default:
        date = Date{value};
        break;
    }
}

} // namespace Foundation
