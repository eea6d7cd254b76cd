#include "Platform/Foundation/Formatting/RelativeDateTimeFormatter.hpp"

#include "Platform/Foundation/Formatting/Locale.hpp"
#include "Platform/Foundation/Formatting/UnicodeText.hpp"

#include <unicode/ureldatefmt.h>

#include <cmath>
#include <memory>

namespace Foundation {

namespace {

struct RelativeUnit {
    double seconds;
    URelativeDateTimeUnit unit;
};

// Largest first; months and years as the calendar's average lengths.
constexpr RelativeUnit relativeUnits[] = {
    {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
    {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
};

UDateRelativeDateTimeFormatterStyle icuStyle(RelativeDateTimeFormatter::UnitsStyle style) {
    switch (style) {
    case RelativeDateTimeFormatter::UnitsStyle::abbreviated:
        return UDAT_STYLE_SHORT;
    case RelativeDateTimeFormatter::UnitsStyle::short_:
        return UDAT_STYLE_NARROW;
    default:
        return UDAT_STYLE_LONG;
    }
}

} // namespace

std::string RelativeDateTimeFormatter::localizedString(Date date, Date referenceDate) const {
    double interval = date.timeIntervalSinceReferenceDate - referenceDate.timeIntervalSinceReferenceDate;
    double offset = std::trunc(interval);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& candidate : relativeUnits) {
        if (std::fabs(interval) >= candidate.seconds) {
            offset = std::trunc(interval / candidate.seconds);
            unit = candidate.unit;
            break;
        }
    }
    auto locale = localeIdentifier.empty() ? Locale::current().identifier() : localeIdentifier;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<URelativeDateTimeFormatter, decltype(&ureldatefmt_close)> formatter(
        ureldatefmt_open(locale.c_str(), nullptr, icuStyle(unitsStyle), UDISPCTX_CAPITALIZATION_NONE, &status),
        &ureldatefmt_close);
    if (U_FAILURE(status) || !formatter) {
        return {};
    }
    UChar buffer[128];
    int32_t length = ureldatefmt_formatNumeric(formatter.get(), offset, unit, buffer, 128, &status);
    std::u16string text;
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        text.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        ureldatefmt_formatNumeric(formatter.get(), offset, unit, reinterpret_cast<UChar*>(text.data()), length,
                                  &status);
    } else {
        text.assign(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length));
    }
    return U_FAILURE(status) ? std::string() : detail::toUTF8(text);
}

} // namespace Foundation
