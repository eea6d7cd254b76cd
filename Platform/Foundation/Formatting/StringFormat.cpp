#include "Platform/Foundation/Formatting/StringFormat.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace Foundation {
namespace detail {

std::vector<FormatToken> tokenizeFormat(std::string_view format) {
    std::vector<FormatToken> tokens;
    std::string literal;
    auto flushLiteral = [&] {
        if (!literal.empty()) {
            FormatToken token;
            token.text = std::move(literal);
            tokens.push_back(std::move(token));
            literal.clear();
        }
    };
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            literal.push_back(format[i++]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            literal.push_back('%');
            i += 2;
            continue;
        }
        std::size_t start = i++;
        FormatToken token;
        token.isLiteral = false;
        // Position: digits followed by "$".
        std::size_t digitsEnd = i;
        while (digitsEnd < format.size() && format[digitsEnd] >= '0' && format[digitsEnd] <= '9') {
            ++digitsEnd;
        }
        if (digitsEnd > i && digitsEnd < format.size() && format[digitsEnd] == '$') {
            token.position = std::atoi(std::string(format.substr(i, digitsEnd - i)).c_str());
            i = digitsEnd + 1;
        }
        if (format.substr(i, 2) == "#@") {
            auto close = format.find('@', i + 2);
            if (close != std::string_view::npos) {
                token.variable = std::string(format.substr(i + 2, close - i - 2));
                token.conversion = '@';
                i = close + 1;
                token.text = std::string(format.substr(start, i - start));
                flushLiteral();
                tokens.push_back(std::move(token));
                continue;
            }
        }
        while (i < format.size() && std::string_view("-+ 0#").find(format[i]) != std::string_view::npos) {
            token.flags.push_back(format[i++]);
        }
        if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            token.width = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                token.width = token.width * 10 + (format[i++] - '0');
            }
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            token.precision = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                token.precision = token.precision * 10 + (format[i++] - '0');
            }
        }
        while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos) {
            ++i;
        }
        if (i < format.size() &&
            std::string_view("@sSdDiuUoOxXfFeEgGaAcC").find(format[i]) != std::string_view::npos) {
            token.conversion = format[i++];
            token.text = std::string(format.substr(start, i - start));
            flushLiteral();
            tokens.push_back(std::move(token));
        } else {
            // Not a conversion: kept as written.
            literal.append(format.substr(start, i - start));
        }
    }
    flushLiteral();
    return tokens;
}

} // namespace detail

namespace {

std::string shortestReal(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::int64_t asSigned(const FormatArgument& argument) {
    return std::visit(
        [](const auto& value) -> std::int64_t {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return std::strtoll(value.c_str(), nullptr, 10);
            } else if constexpr (std::is_same_v<T, double>) {
                return std::isfinite(value) ? static_cast<std::int64_t>(value) : 0;
            } else {
                return static_cast<std::int64_t>(value);
            }
        },
        argument.value());
}

std::uint64_t asUnsigned(const FormatArgument& argument) {
    if (const auto* value = std::get_if<std::uint64_t>(&argument.value())) {
        return *value;
    }
    return static_cast<std::uint64_t>(asSigned(argument));
}

double asReal(const FormatArgument& argument) {
    return std::visit(
        [](const auto& value) -> double {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return std::strtod(value.c_str(), nullptr);
            } else {
                return static_cast<double>(value);
            }
        },
        argument.value());
}

std::string asText(const FormatArgument& argument) {
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return value;
            } else if constexpr (std::is_same_v<T, double>) {
                return shortestReal(value);
            } else {
                return std::to_string(value);
            }
        },
        argument.value());
}

bool hasFlag(const detail::FormatToken& token, char flag) {
    return token.flags.find(flag) != std::string::npos;
}

std::string formatReal(double value, const detail::FormatToken& token) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(token.conversion)));
    std::chars_format style = lower == 'e'   ? std::chars_format::scientific
                              : lower == 'g' ? std::chars_format::general
                              : lower == 'a' ? std::chars_format::hex
                                             : std::chars_format::fixed;
    int precision = token.precision < 0 ? 6 : token.precision;
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, style, precision);
    if (result.ec != std::errc()) {
        return shortestReal(value);
    }
    std::string text(buffer, result.ptr);
    if (std::isupper(static_cast<unsigned char>(token.conversion))) {
        for (char& c : text) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

std::string formatOne(const detail::FormatToken& token, const FormatArgument& argument) {
    std::string body;
    bool numeric = true;
    switch (token.conversion) {
    case 'd':
    case 'D':
    case 'i': {
        std::int64_t value = asSigned(argument);
        body = std::to_string(value);
        if (value >= 0 && hasFlag(token, '+')) {
            body.insert(body.begin(), '+');
        } else if (value >= 0 && hasFlag(token, ' ')) {
            body.insert(body.begin(), ' ');
        }
        break;
    }
    case 'u':
    case 'U':
    case 'o':
    case 'O':
    case 'x':
    case 'X': {
        char buffer[32];
        int base = token.conversion == 'o' || token.conversion == 'O'   ? 8
                   : token.conversion == 'x' || token.conversion == 'X' ? 16
                                                                        : 10;
        auto result = std::to_chars(buffer, buffer + sizeof buffer, asUnsigned(argument), base);
        body.assign(buffer, result.ptr);
        if (token.conversion == 'X') {
            for (char& c : body) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        double value = asReal(argument);
        body = formatReal(value, token);
        if (!std::signbit(value) && hasFlag(token, '+')) {
            body.insert(body.begin(), '+');
        } else if (!std::signbit(value) && hasFlag(token, ' ')) {
            body.insert(body.begin(), ' ');
        }
        break;
    }
    case 'c':
    case 'C':
        body = std::string(1, static_cast<char>(asSigned(argument)));
        numeric = false;
        break;
    default:
        body = asText(argument);
        if (token.precision >= 0 && body.size() > static_cast<std::size_t>(token.precision)) {
            body.resize(static_cast<std::size_t>(token.precision));
        }
        numeric = false;
        break;
    }
    if (token.width > 0 && body.size() < static_cast<std::size_t>(token.width)) {
        std::size_t padding = static_cast<std::size_t>(token.width) - body.size();
        if (hasFlag(token, '-')) {
            body.append(padding, ' ');
        } else if (numeric && hasFlag(token, '0')) {
            std::size_t signLength =
                !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ') ? 1 : 0;
            body.insert(signLength, padding, '0');
        } else {
            body.insert(0, padding, ' ');
        }
    }
    return body;
}

} // namespace

std::string stringWithFormat(std::string_view format, std::span<const FormatArgument> arguments) {
    std::string out;
    std::size_t next = 0;
    for (const auto& token : detail::tokenizeFormat(format)) {
        if (token.isLiteral) {
            out += token.text;
            continue;
        }
        std::size_t index = token.position > 0 ? static_cast<std::size_t>(token.position - 1) : next++;
        if (index < arguments.size()) {
            out += formatOne(token, arguments[index]);
        }
    }
    return out;
}

} // namespace Foundation
