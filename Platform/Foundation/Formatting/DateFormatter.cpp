/*
 * Formats and parses dates through an ICU formatter that is built on first use and kept until a
 * setting changes. The setters store the new pattern, locale or zone and drop the formatter, and
 * the next conversion builds another from the stored values. One mutex covers the settings and the
 * formatter alike.
 */
#include "Platform/Foundation/Formatting/DateFormatter.hpp"

#include "Platform/Foundation/Formatting/UnicodeText.hpp"

#include <unicode/udat.h>

namespace Foundation {

// Owns the ICU handle and closes it when the engine is dropped; a null handle means that opening
// failed.
struct DateFormatter::Engine {
    UDateFormat* format = nullptr;
    ~Engine() {
        if (format != nullptr) {
            udat_close(format);
        }
    }
};

DateFormatter::DateFormatter() : timeZone_(TimeZone::current()) {
}
DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateFormat(std::string pattern) {
    std::lock_guard lock(mutex_);
    pattern_ = std::move(pattern);
    // The open formatter was built with the old pattern, so it must go, or the new one would have
    // no effect.
    engine_.reset();
}

std::string DateFormatter::dateFormat() const {
    std::lock_guard lock(mutex_);
    return pattern_;
}

void DateFormatter::setLocale(std::string identifier) {
    std::lock_guard lock(mutex_);
    locale_ = std::move(identifier);
    engine_.reset();
}

std::string DateFormatter::locale() const {
    std::lock_guard lock(mutex_);
    return locale_;
}

void DateFormatter::setTimeZone(TimeZone zone) {
    std::lock_guard lock(mutex_);
    timeZone_ = std::move(zone);
    engine_.reset();
}

TimeZone DateFormatter::timeZone() const {
    std::lock_guard lock(mutex_);
    return timeZone_;
}

// The caller must hold the mutex. A failed opening is kept as an engine with a null format, so it
// is not tried again until a setter resets the engine.
DateFormatter::Engine& DateFormatter::engineLocked() const {
    if (!engine_) {
        engine_ = std::make_unique<Engine>();
        std::u16string zone = detail::toUTF16(timeZone_.identifier());
        std::u16string pattern = detail::toUTF16(pattern_);
        UErrorCode status = U_ZERO_ERROR;
        // UDAT_PATTERN for both styles makes ICU take the pattern passed here instead of a
        // predefined date or time style.
        engine_->format = udat_open(
            UDAT_PATTERN, UDAT_PATTERN, locale_.c_str(), reinterpret_cast<const UChar*>(zone.data()),
            static_cast<int32_t>(zone.size()), reinterpret_cast<const UChar*>(pattern.data()),
            static_cast<int32_t>(pattern.size()), &status);
        if (U_FAILURE(status)) {
            engine_->format = nullptr;
        } else {
            // Strict parsing refuses fields out of range; a lenient one would roll 30 February
            // over into March.
            udat_setLenient(engine_->format, false);
        }
    }
    return *engine_;
}

std::string DateFormatter::string(Date date) const {
    // Held for the whole conversion, since a setter on another thread would otherwise destroy the
    // engine while it is in use.
    std::lock_guard lock(mutex_);
    Engine& engine = engineLocked();
    if (engine.format == nullptr) {
        return {};
    }
    // ICU counts in milliseconds, Date in seconds.
    UDate millis = date.timeIntervalSince1970() * 1000.0;
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = udat_format(engine.format, millis, buffer, 256, nullptr, &status);
    std::u16string text;
    // On overflow ICU still returns the full length, so a second pass with a buffer of that size
    // succeeds. The status must be cleared first, because ICU functions do nothing when handed a
    // failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        text.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        udat_format(engine.format, millis, reinterpret_cast<UChar*>(text.data()), length, nullptr, &status);
    } else {
        text.assign(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length));
    }
    return U_FAILURE(status) ? std::string() : detail::toUTF8(text);
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
    std::lock_guard lock(mutex_);
    Engine& engine = engineLocked();
    if (engine.format == nullptr) {
        return std::nullopt;
    }
    std::u16string input = detail::toUTF16(text);
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate millis = udat_parse(engine.format, reinterpret_cast<const UChar*>(input.data()),
                              static_cast<int32_t>(input.size()), &position, &status);
    // ICU stops quietly at the first character it cannot use, so text left over after a match has
    // to be caught by the position.
    if (U_FAILURE(status) || position != static_cast<int32_t>(input.size())) {
        return std::nullopt;
    }
    return Date::fromTimeIntervalSince1970(millis / 1000.0);
}

} // namespace Foundation
