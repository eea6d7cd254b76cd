#pragma once

#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Formatting/Locale.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// A text that a parse strategy cannot read as a value of its format (the platform's formatting error).
class FormattingError : public Error {
public:
    static constexpr int code = 2048;

    explicit FormattingError(std::string value);
    const std::string& value() const noexcept { return value_; }

private:
    std::string value_;
};

// Reads an integer as the number format of a locale writes it. White space around the number is ignored; the
// rest must be one number without a fraction. Lenient parsing, as the platform's, also takes grouping
// separators wherever they stand, the locale's own digits and the other minus signs. A number beyond 64 bits
// gives the nearest 64-bit integer.
class IntegerParseStrategy {
public:
    // The user's current locale, read again at every parse, so a later change of it takes effect.
    static IntegerParseStrategy autoupdatingCurrent(bool lenient) {
        return IntegerParseStrategy(std::nullopt, lenient);
    }
    IntegerParseStrategy(const Locale& locale, bool lenient)
        : IntegerParseStrategy(locale.identifier(), lenient) {}

    // Nothing while the strategy follows the current locale.
    const std::optional<std::string>& localeIdentifier() const { return localeIdentifier_; }
    bool isLenient() const { return lenient_; }

    // Throws `FormattingError` for a text that is not a whole number of the locale's format.
    std::int64_t parse(std::string_view text) const;

    friend bool operator==(const IntegerParseStrategy&, const IntegerParseStrategy&) = default;
    std::size_t hashValue() const;

private:
    IntegerParseStrategy(std::optional<std::string> localeIdentifier, bool lenient)
        : localeIdentifier_(std::move(localeIdentifier)), lenient_(lenient) {}

    std::optional<std::string> localeIdentifier_;
    bool lenient_;
};

} // namespace Foundation

template <> struct std::hash<Foundation::IntegerParseStrategy> {
    std::size_t operator()(const Foundation::IntegerParseStrategy& strategy) const noexcept {
        return strategy.hashValue();
    }
};
