/*
 * Parses whole numbers with ICU's decimal format for a locale, either a fixed one or the current
 * one looked up at each call. The text is trimmed, parsed, and accepted only if ICU consumed all
 * of it. Refusals throw an error that carries the text as it came in, before trimming.
 */
#include "Platform/Foundation/Formatting/IntegerParseStrategy.hpp"

#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <unicode/fmtable.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include <cmath>
#include <functional>
#include <memory>

namespace Foundation {

// The base class is initialised first, so the message is built before the value is moved away.
FormattingError::FormattingError(std::string value)
    : Error("The value “" + value + "” is invalid."), value_(std::move(value)) {
}

std::int64_t IntegerParseStrategy::parse(std::string_view text) const {
    std::string trimmed = trimmingWhitespacesAndNewlines(text);
    std::string identifier = localeIdentifier_ ? *localeIdentifier_ : Locale::current().identifier();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale(identifier.c_str()), UNUM_DECIMAL, status));
    if (U_FAILURE(status) || !format) {
        throw FormattingError(std::string(text));
    }
    format->setLenient(lenient_);
    // Parsing stops at the decimal separator, so in an English locale "3.5" ends at index 1 of 3
    // and fails the length check below.
    format->setParseIntegerOnly(true);
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    icu::Formattable number;
    icu::ParsePosition position(0);
    format->parse(unicode, number, position);
    if (unicode.isEmpty() || position.getErrorIndex() >= 0 || position.getIndex() != unicode.length()) {
        throw FormattingError(std::string(text));
    }
    // ICU can also read its symbol for "not a number", which has no integer value.
    if (number.getType() == icu::Formattable::kDouble && std::isnan(number.getDouble())) {
        throw FormattingError(std::string(text));
    }
    // Beyond 64 bits the library answers the nearest bound and says so; the bound is the answer.
    status = U_ZERO_ERROR;
    std::int64_t value = number.getInt64(status);
    // This code marks a value that did not fit and was clamped, so it passes; other failures
    // throw.
    if (U_FAILURE(status) && status != U_INVALID_FORMAT_ERROR) {
        throw FormattingError(std::string(text));
    }
    return value;
}

// Covers the same two fields as the equality operator, so equal strategies hash alike.
std::size_t IntegerParseStrategy::hashValue() const {
    std::size_t seed = std::hash<bool>{}(localeIdentifier_.has_value());
    if (localeIdentifier_) {
        seed = seed * 31 + std::hash<std::string>{}(*localeIdentifier_);
    }
    return seed * 31 + std::hash<bool>{}(lenient_);
}

} // namespace Foundation
