#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

struct NSRegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

NSRegularExpression::NSRegularExpression(std::string_view pattern, std::uint32_t options)
    : pattern_(pattern) {
    uint32_t flags = 0;
    if (options & caseInsensitive) {
        flags |= UREGEX_CASE_INSENSITIVE;
    }
    if (options & allowCommentsAndWhitespace) {
        flags |= UREGEX_COMMENTS;
    }
    if (options & dotMatchesLineSeparators) {
        flags |= UREGEX_DOTALL;
    }
    if (options & anchorsMatchLines) {
        flags |= UREGEX_MULTILINE;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(text, flags, where, status));
    if (U_FAILURE(status) || compiled == nullptr) {
        throw Foundation::Error("The value “" + pattern_ + "” is invalid.");
    }
    compiled_ = std::make_shared<const Compiled>(Compiled{std::move(compiled)});
}

std::optional<NSTextCheckingResult>
NSRegularExpression::firstMatch(std::string_view string, MatchingOptions options, NSRange range) const {
    // Within the library's own limits; a search it gives up is no match here.
    try {
        return firstMatch(string, options, range, MatchLimits{});
    } catch (const LimitExceeded&) {
        return std::nullopt;
    }
}

std::optional<NSTextCheckingResult> NSRegularExpression::firstMatch(std::string_view string, MatchingOptions,
                                                                    NSRange range,
                                                                    const MatchLimits& limits) const {
    auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(string.data(), static_cast<int32_t>(string.size())));
    auto length = static_cast<std::size_t>(text.length());
    if (range.location > length || range.length > length - range.location) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(text, status));
    if (U_SUCCESS(status) && limits.time != 0) {
        matcher->setTimeLimit(limits.time, status);
    }
    if (U_SUCCESS(status) && limits.stack != 0) {
        matcher->setStackLimit(limits.stack, status);
    }
    if (U_SUCCESS(status)) {
        matcher->region(static_cast<int64_t>(range.location),
                        static_cast<int64_t>(range.location + range.length), status);
    }
    bool found = U_SUCCESS(status) && matcher->find(status);
    int32_t start = found ? matcher->start(status) : 0;
    int32_t end = found ? matcher->end(status) : 0;
    // A time or stack limit ends the search undecided; so does any other failure of the engine.
    if (U_FAILURE(status)) {
        throw LimitExceeded("The regular expression “" + pattern_ + "” needs more than its matching limits.");
    }
    if (!found) {
        return std::nullopt;
    }
    return NSTextCheckingResult{
        NSRange{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)}};
}
