/*
 * Converts generic JSON values to booleans and text, and supplies the number parsing and
 * formatting behind the header's integer and real conversions. Each bridge tests the stored kinds
 * in turn and returns nothing when no rule fits. Parsing accepts a text only as a whole, so
 * trailing characters make the conversion fail instead of being ignored.
 */
#include "coding-support/Values/BuiltInBridgeType.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace CodingSupport {
namespace detail {
namespace {

// Text conversions of numbers follow the C locale, never the user's.
locale_t cLocale() {
    // Created once on first use, which the language makes thread-safe for a local static, and kept
    // for the life of the process.
    static locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool startsWithSpace(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    switch (text.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns the digits' value apart from the sign, because the magnitude of the lowest 64-bit
// integer, 9223372036854775808, does not fit a signed one. The caller applies `negative` and
// checks the range.
std::optional<std::uint64_t> magnitudeFromText(const std::string& text, bool& negative) {
    std::size_t at = 0;
    negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Empty text and a lone sign both stop here.
    if (at == text.size()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. After 1844674407370955161 a digit 5 passes, since
        // (UINT64_MAX - 5) / 10 is that same number; a digit 6 lowers the limit to
        // 1844674407370955160 and fails.
        if (magnitude > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    return magnitude;
}

// The C library's conversion, accepted only when it takes the whole text and the text starts with no space.
template <class Real, class Convert>
std::optional<Real> wholeTextReal(const std::string& text, Convert convert) {
    // The C functions skip leading whitespace themselves, and the end check below would not reveal
    // it.
    if (text.empty() || startsWithSpace(text)) {
        return std::nullopt;
    }
    char* end = nullptr;
    Real value = convert(text.c_str(), &end, cLocale());
    // For "1.5x" the end stops at x; an embedded null character stops it early too.
    if (end != text.c_str() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> realFromText(const std::string& text) {
    return wholeTextReal<double>(text, ::strtod_l);
}

std::optional<float> singleFromText(const std::string& text) {
    return wholeTextReal<float>(text, ::strtof_l);
}

// Integers beyond 2^53 may be rounded. Booleans give nothing, so callers that want them as 1 or 0
// test for them first.
std::optional<double> numberValue(const AnyDecodable& value) {
    if (const auto* integer = value.getIf<std::int64_t>()) {
        return static_cast<double>(*integer);
    }
    if (const auto* unsignedInteger = value.getIf<std::uint64_t>()) {
        return static_cast<double>(*unsignedInteger);
    }
    if (const auto* real = value.getIf<double>()) {
        return *real;
    }
    return std::nullopt;
}

std::string numberText(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+\xE2\x88\x9E" : "-\xE2\x88\x9E";
    }
    // Rounded half to even on the exact binary value, independent of any locale.
    char buffer[400];
    // The longest finite result has a sign, 309 integer digits, a point and 16 fraction digits,
    // 327 characters in all, so the buffer suffices.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 16);
    std::string text(buffer, result.ptr);
    auto point = text.find('.');
    if (point != std::string::npos) {
        // 2.5000000000000000 is cut to 2.5; for 3.0000000000000000 the last character other than 0
        // is the point, which goes as well.
        auto last = text.find_last_not_of('0');
        text.erase(last == point ? point : last + 1);
    }
    // Negative zero and tiny negatives such as -1e-20 are trimmed to -0.
    if (text == "-0") {
        text = "0";
    }
    return text;
}

} // namespace detail

std::optional<bool> BuiltInBridgeType<bool>::bridge(const AnyDecodable& value) {
    if (const auto* text = value.getIf<std::string>()) {
        std::string lowered = *text;
        for (char& c : lowered) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (lowered == "true" || lowered == "1") {
            return true;
        }
        if (lowered == "false" || lowered == "0") {
            return false;
        }
        return std::nullopt;
    }
    auto stored = detail::numberValue(value);
    if (!stored) {
        return std::nullopt;
    }
    double number = *stored;
    if (number == 0) {
        return false;
    }
    // A fraction strictly between -1 and 1 is neither clearly true nor false.
    if (std::fabs(number) >= 1) {
        return true;
    }
    // NaN also ends here, as it fails both comparisons; an infinity has already given true.
    return std::nullopt;
}

std::optional<std::string> BuiltInBridgeType<std::string>::bridge(const AnyDecodable& value) {
    if (const auto* flag = value.getIf<bool>()) {
        return *flag ? "true" : "false";
    }
    if (const auto* integer = value.getIf<std::int64_t>()) {
        return std::to_string(*integer);
    }
    if (const auto* integer = value.getIf<std::uint64_t>()) {
        return std::to_string(*integer);
    }
    if (const auto* real = value.getIf<double>()) {
        return detail::numberText(*real);
    }
    if (value.getIf<AnyDecodable::List>() != nullptr || value.getIf<AnyDecodable::Object>() != nullptr) {
        return value.description();
    }
    // Null, the empty value and stored text itself give nothing.
    return std::nullopt;
}

} // namespace CodingSupport
