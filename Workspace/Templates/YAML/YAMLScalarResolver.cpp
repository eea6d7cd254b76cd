/*
 * Finds the type of a plain scalar by trying null words, booleans, integers, floats and timestamps
 * in that order, and falls back to a string. The first match builds the node, which keeps its
 * source text. Integers take two steps, matching the form and then computing the value, so that a
 * well-formed number that is too large is still known as an integer. `readsAsNonString` asks the
 * same resolver, so its answer agrees with what resolving the text gives.
 */
#include "Workspace/Templates/YAML/YAMLScalarResolver.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Workspace::YAMLScalarResolver {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The comparison is exact, so only the listed spellings count: "NULL" matches but "nULL" does not.
bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto word : words) {
        if (text == word) {
            return true;
        }
    }
    return false;
}

// Consumes an optional sign; true for "-".
bool takeSign(std::string_view& text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        bool negative = text.front() == '-';
        text.remove_prefix(1);
        return negative;
    }
    return false;
}

// Every character is a digit of the base or "_", and at least one is a digit.
bool isDigitRun(std::string_view text, int base) {
    bool sawDigit = false;
    for (char c : text) {
        if (c == '_') {
            continue;
        }
        // 99 is above every base used here, so any other character fails the check below. In base
        // 8 the character "8" fails as well, since 8 >= 8.
        int value = isDigit(c)               ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : 99;
        if (value >= base) {
            return false;
        }
        sawDigit = true;
    }
    // False for text made only of "_", which therefore is not a number.
    return sawDigit;
}

std::string withoutSeparators(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c != '_') {
            digits.push_back(c);
        }
    }
    return digits;
}

// Base-60 groups after the first: ":" then one or two digits, the two-digit form not above 59.
bool isSexagesimalTail(std::string_view groups) {
    if (groups.empty()) {
        return false;
    }
    while (!groups.empty()) {
        if (groups.front() != ':') {
            return false;
        }
        groups.remove_prefix(1);
        std::size_t length = 0;
        while (length < groups.size() && isDigit(groups[length])) {
            ++length;
        }
        // Only a two-digit group needs the check on its first digit: ":5" and ":59" pass, ":60"
        // does not.
        if (length == 0 || length > 2 || (length == 2 && groups[0] > '5')) {
            return false;
        }
        groups.remove_prefix(length);
    }
    return true;
}

enum class IntegerForm { none, decimal, binary, octal, hexadecimal, sexagesimal };

// `digits` is a view into the matched text, without sign and base prefix but with "_" and ":"
// still in it. "-0x1F" gives negative, hexadecimal and "1F". The text must outlive the match.
struct IntegerMatch {
    IntegerForm form = IntegerForm::none;
    bool negative = false;
    std::string_view digits;
};

IntegerMatch matchInteger(std::string_view text) {
    IntegerMatch match;
    match.negative = takeSign(text);
    // A bare "0x" is too short for this branch and fails the octal test further down. Once a
    // prefix is seen no other form is tried, so "0b12" is no integer.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'x' || text[1] == 'o')) {
        int base = text[1] == 'b' ? 2 : text[1] == 'x' ? 16 : 8;
        if (isDigitRun(text.substr(2), base)) {
            match.form = base == 2    ? IntegerForm::binary
                         : base == 16 ? IntegerForm::hexadecimal
                                      : IntegerForm::octal;
            match.digits = text.substr(2);
        }
        return match;
    }
    if (text == "0") {
        match.form = IntegerForm::decimal;
        match.digits = text;
        return match;
    }
    // A leading zero means octal: "010" is 8. "08" matches no integer form, and having neither dot
    // nor exponent it is no float either, so it ends as a string.
    if (text.size() > 1 && text[0] == '0') {
        if (isDigitRun(text.substr(1), 8)) {
            match.form = IntegerForm::octal;
            match.digits = text.substr(1);
        }
        return match;
    }
    // The sign is already gone, so a lone "-" arrives here empty. This also turns away text that
    // starts with "_".
    if (text.empty() || text[0] < '1' || text[0] > '9') {
        return match;
    }
    auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        if (isDigitRun(text, 10)) {
            match.form = IntegerForm::decimal;
            match.digits = text;
        }
        return match;
    }
    // A time of day without quotes lands here: "12:30" is the integer 12 * 60 + 30 = 750. The
    // colons stay in `digits` for `integerValue` to split on.
    if (isDigitRun(text.substr(0, colon), 10) && isSexagesimalTail(text.substr(colon))) {
        match.form = IntegerForm::sexagesimal;
        match.digits = text;
    }
    return match;
}

// The value of a matched integer; nothing when it leaves the signed 64-bit range.
std::optional<std::int64_t> integerValue(const IntegerMatch& match) {
    // Magnitudes up to 2^63, so that the most negative value fits.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    auto digitValue = [](char c) -> std::uint64_t {
        return isDigit(c)               ? std::uint64_t(c - '0')
               : (c >= 'a' && c <= 'f') ? std::uint64_t(c - 'a' + 10)
                                        : std::uint64_t(c - 'A' + 10);
    };
    // `magnitude` * `base` + `value`, unless that passes the limit.
    auto step = [&](std::uint64_t& magnitude, std::uint64_t base, std::uint64_t value) {
        // The builtins store a wrapped result even when they report overflow, so `magnitude` means
        // nothing after a failure and callers must stop there.
        return !__builtin_mul_overflow(magnitude, base, &magnitude) &&
               !__builtin_add_overflow(magnitude, value, &magnitude) && magnitude <= limit;
    };
    // Does not check the digits again; it relies on `matchInteger` having accepted them for this
    // base.
    auto accumulate = [&](std::string_view digits, std::uint64_t base, std::uint64_t& magnitude) {
        for (char c : digits) {
            if (c != '_' && !step(magnitude, base, digitValue(c))) {
                return false;
            }
        }
        return true;
    };
    std::uint64_t magnitude = 0;
    bool fits = true;
    switch (match.form) {
    case IntegerForm::decimal:
        fits = accumulate(match.digits, 10, magnitude);
        break;
    case IntegerForm::binary:
        fits = accumulate(match.digits, 2, magnitude);
        break;
    case IntegerForm::octal:
        fits = accumulate(match.digits, 8, magnitude);
        break;
    case IntegerForm::hexadecimal:
        fits = accumulate(match.digits, 16, magnitude);
        break;
    case IntegerForm::sexagesimal: {
        std::string_view rest = match.digits;
        while (fits && !rest.empty()) {
            auto colon = rest.find(':');
            std::uint64_t group = 0;
            // Each group is read on its own, then added after multiplying by 60: "1:30:15" goes 1,
            // 90, 5415.
            fits = accumulate(rest.substr(0, colon), 10, group) && step(magnitude, 60, group);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
        break;
    }
    case IntegerForm::none:
        return std::nullopt;
    }
    // The magnitude 2^63 is valid only with a minus sign: 9223372036854775807 fits,
    // 9223372036854775808 does not, and -9223372036854775808 does.
    if (!fits || (!match.negative && magnitude == limit)) {
        return std::nullopt;
    }
    if (match.negative) {
        // The most negative value has no positive counterpart in 64 bits, so it is returned
        // directly instead of being negated.
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

// Expects text without "_" or a leading "+", neither of which `from_chars` accepts. It does not
// depend on the locale, so the decimal point is a dot everywhere.
std::optional<double> parseDecimal(const std::string& text) {
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large a magnitude reads as infinity, too small as zero, as a platform's reader does.
        bool tiny = text.find_first_of("123456789") == std::string::npos ||
                    text.find("e-") != std::string::npos || text.find("E-") != std::string::npos;
        double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        // The sign is kept even for zero: "1e400" gives infinity and "-1e-400" gives negative
        // zero.
        return text.front() == '-' ? -magnitude : magnitude;
    }
    // A number followed by anything else is refused, not read up to that point.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Decimal floats ("1.5", ".5", "1.", "1.5e3") and exponent floats ("1e3"), "_" between digits.
std::optional<double> matchFloat(std::string_view text) {
    std::string_view body = text;
    bool negative = takeSign(body);
    if (isOneOf(body, {".inf", ".Inf", ".INF"})) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    // Compared with the whole text and not `body`, because not-a-number takes no sign: "-.inf" is
    // a float, "-.nan" a string.
    if (text == ".nan" || text == ".NaN" || text == ".NAN") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    auto colon = body.find(':');
    if (colon != std::string_view::npos) {
        // Base 60: integer groups, the last one with a fraction.
        auto dot = body.find('.', colon);
        // The dot is looked for after the first colon and must be present; without it, base 60 is
        // left to the integer forms.
        if (dot == std::string_view::npos || body.empty() || !isDigit(body[0]) ||
            !isDigitRun(body.substr(0, colon), 10) || !isSexagesimalTail(body.substr(colon, dot - colon))) {
            return std::nullopt;
        }
        auto fraction = body.substr(dot + 1);
        for (char c : fraction) {
            if (!isDigit(c) && c != '_') {
                return std::nullopt;
            }
        }
        double value = 0;
        std::string_view rest = body.substr(0, dot);
        while (!rest.empty()) {
            auto next = rest.find(':');
            // Dereferencing is sound because the checks above leave at least one digit in each
            // group, and an oversized group reads as infinity instead of nothing. "1:30.5" goes 1,
            // 90, and then 90.5 with the fraction.
            value = value * 60 + *parseDecimal(withoutSeparators(rest.substr(0, next)));
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        }
        std::string fractionDigits = "0." + withoutSeparators(fraction);
        // The fraction may be empty or only "_": "1:30." is 90.
        value += fractionDigits == "0." ? 0.0 : *parseDecimal(fractionDigits);
        return negative ? -value : value;
    }
    std::size_t position = 0;
    // Moves `position` over a run of digits and returns its length, counting any "_". A run cannot
    // begin with "_", so "1._5" is no float.
    auto digitsAt = [&](bool allowSeparators) {
        std::size_t start = position;
        while (position < body.size() &&
               (isDigit(body[position]) || (allowSeparators && body[position] == '_' && position > start))) {
            ++position;
        }
        return position - start;
    };
    std::size_t integerDigits = digitsAt(true);
    bool hasDot = position < body.size() && body[position] == '.';
    std::size_t fractionDigits = 0;
    if (hasDot) {
        ++position;
        fractionDigits = digitsAt(true);
    }
    if (integerDigits + fractionDigits == 0 || (integerDigits > 0 && body[0] == '_')) {
        return std::nullopt;
    }
    bool hasExponent = false;
    if (position < body.size() && (body[position] == 'e' || body[position] == 'E')) {
        hasExponent = true;
        ++position;
        if (position < body.size() && (body[position] == '+' || body[position] == '-')) {
            ++position;
        }
        // An exponent needs a digit and takes no "_": "1e" and "1e1_0" are both strings.
        if (digitsAt(false) == 0) {
            return std::nullopt;
        }
    }
    // Requires the whole text to be used, and a dot or an exponent, so bare digits that
    // `matchInteger` refused do not become floats.
    if (position != body.size() || (!hasDot && !hasExponent)) {
        return std::nullopt;
    }
    std::string plain = (negative ? "-" : "") + withoutSeparators(body);
    // Puts a zero before a leading dot: ".5" becomes "0.5" and "-.5" becomes "-0.5". The "+" was
    // already dropped with the sign.
    if (plain.find('.') == 0 || plain.find("-.") == 0) {
        plain.insert(plain.find('.'), "0");
    }
    return parseDecimal(plain);
}

bool digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return false;
    }
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) {
            return false;
        }
    }
    return true;
}

// "2001-12-14", or a date with one- or two-digit month and day, a time after "T", "t" or spaces, an optional
// fraction and an optional zone ("Z" or an offset).
bool isTimestamp(std::string_view text) {
    // The length test comes first so that the fixed positions can be read. Only the shape is
    // checked, not whether the month or day exists.
    if (text.size() == 10 && digitsAt(text, 0, 4) && text[4] == '-' && digitsAt(text, 5, 2) &&
        text[7] == '-' && digitsAt(text, 8, 2)) {
        return true;
    }
    std::size_t p = 0;
    // Takes at most `maximum` digits and reports whether there were enough; further digits are
    // left for the next step to reject. `p` may have moved even on failure, so callers must give
    // up then.
    auto number = [&](std::size_t minimum, std::size_t maximum) {
        std::size_t start = p;
        while (p < text.size() && isDigit(text[p]) && p - start < maximum) {
            ++p;
        }
        return p - start >= minimum;
    };
    auto literal = [&](char c) {
        if (p < text.size() && text[p] == c) {
            ++p;
            return true;
        }
        return false;
    };
    // The order of the operands matters, since each call moves `p` past what it matched.
    if (!(number(4, 4) && literal('-') && number(1, 2) && literal('-') && number(1, 2))) {
        return false;
    }
    if (p < text.size() && (text[p] == 'T' || text[p] == 't')) {
        ++p;
    } else {
        std::size_t spaces = p;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) {
            ++p;
        }
        // A date in this looser form must be followed by a time, so "2001-1-2" alone is a string.
        if (p == spaces) {
            return false;
        }
    }
    if (!(number(1, 2) && literal(':') && number(2, 2) && literal(':') && number(2, 2))) {
        return false;
    }
    if (literal('.')) {
        while (p < text.size() && isDigit(text[p])) {
            ++p;
        }
    }
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) {
        ++p;
    }
    if (p == text.size()) {
        return true;
    }
    if (literal('Z')) {
        return p == text.size();
    }
    if (!(literal('-') || literal('+'))) {
        return false;
    }
    if (!number(1, 2)) {
        return false;
    }
    // Minutes are optional, but a colon demands two digits: "+5" and "+05:30" pass, "+5:3" does
    // not. "+0530" fails at the end, with "30" left over.
    if (literal(':') && !number(2, 2)) {
        return false;
    }
    return p == text.size();
}

// Sets only kind and text; the value fields keep their defaults, which is how the words for false
// get `booleanValue` false.
YAMLNodePointer scalar(YAMLNode::Kind kind, std::string_view text) {
    auto node = std::make_shared<YAMLNode>();
    node->kind = kind;
    node->text = std::string(text);
    return node;
}

} // namespace

YAMLNodePointer resolvePlain(std::string_view text) {
    if (isOneOf(text, {"", "~", "null", "Null", "NULL"})) {
        return scalar(YAMLNode::Kind::null, text);
    }
    if (isOneOf(text, {"yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})) {
        auto node = std::make_shared<YAMLNode>();
        node->kind = YAMLNode::Kind::boolean;
        node->booleanValue = true;
        node->text = std::string(text);
        return node;
    }
    if (isOneOf(text, {"no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})) {
        return scalar(YAMLNode::Kind::boolean, text);
    }
    // A match settles the type even when the value does not fit, so a huge integer never falls
    // through to become a rounded float. `integerValue` is then 0, and `kind` must be checked
    // before it is used.
    if (auto match = matchInteger(text); match.form != IntegerForm::none) {
        auto value = integerValue(match);
        auto node = std::make_shared<YAMLNode>();
        node->kind = value ? YAMLNode::Kind::integer : YAMLNode::Kind::outOfRangeInteger;
        node->integerValue = value.value_or(0);
        node->text = std::string(text);
        return node;
    }
    if (auto value = matchFloat(text)) {
        auto node = std::make_shared<YAMLNode>();
        node->kind = YAMLNode::Kind::floatingPoint;
        node->floatingPointValue = *value;
        node->text = std::string(text);
        return node;
    }
    if (isTimestamp(text)) {
        return scalar(YAMLNode::Kind::timestamp, text);
    }
    return YAMLNode::makeString(std::string(text));
}

// True for "no", "12:30" and the empty text, false for "hello".
bool readsAsNonString(std::string_view text) {
    return resolvePlain(text)->kind != YAMLNode::Kind::string;
}

} // namespace Workspace::YAMLScalarResolver
