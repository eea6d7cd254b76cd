#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace Foundation {

// One argument of a printf-style format: an integer, a real or a text.
class FormatArgument {
public:
    using Storage = std::variant<std::int64_t, std::uint64_t, double, std::string>;

    FormatArgument(std::string value) : value_(std::move(value)) {}
    FormatArgument(std::string_view value) : value_(std::string(value)) {}
    FormatArgument(const char* value) : value_(std::string(value)) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FormatArgument(T value) : value_(static_cast<std::int64_t>(value)) {}
    template <
        class T,
        std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArgument(T value) : value_(static_cast<std::uint64_t>(value)) {}
    template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    FormatArgument(T value) : value_(static_cast<double>(value)) {}

    const Storage& value() const { return value_; }

private:
    Storage value_;
};

// `String(format:)`, independent of the locale: %@ and %s (text; a number prints as its shortest form),
// %d %i %ld %lld (signed), %u %x %X %o (unsigned), %f %e %g and capitals (reals), %c, %% and positional
// "%2$@" forms, with the flags "-", "+", " ", "0", a width and a precision. A missing argument prints
// nothing.
std::string stringWithFormat(std::string_view format, std::span<const FormatArgument> arguments);
inline std::string stringWithFormat(std::string_view format,
                                    std::initializer_list<FormatArgument> arguments) {
    return stringWithFormat(format, std::span<const FormatArgument>(arguments.begin(), arguments.size()));
}

namespace detail {

// One piece of a format: literal text, or a conversion with its parts as written.
struct FormatToken {
    bool isLiteral = true;
    std::string text; // the literal, or the whole specifier as written
    int position = 0; // explicit "n$" position, else 0
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = 0;
    std::string variable; // the name of a "%#@name@" plural variable
};

std::vector<FormatToken> tokenizeFormat(std::string_view format);

} // namespace detail

} // namespace Foundation
