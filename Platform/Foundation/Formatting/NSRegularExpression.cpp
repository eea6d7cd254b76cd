#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"

#include "Platform/Foundation/Formatting/UnicodeText.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

using NamedCaptureGroups = std::map<std::string, std::size_t, std::less<>>;

struct NSRegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    std::shared_ptr<const NamedCaptureGroups> groupIndexes;
    std::size_t groupCount = 0;
};

namespace {

// Every "(?<name>" in the pattern that the compiled expression knows as a group. The text is only a source of
// candidates (an escaped or bracketed one is asked about too); the compiled pattern decides.
std::shared_ptr<const NamedCaptureGroups> namedCaptureGroups(std::string_view pattern,
                                                             const icu::RegexPattern& compiled) {
    auto groups = std::make_shared<NamedCaptureGroups>();
    auto isNameCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    for (auto start = pattern.find("(?<"); start != std::string_view::npos;
         start = pattern.find("(?<", start + 1)) {
        auto nameStart = start + 3;
        auto nameEnd = nameStart;
        while (nameEnd < pattern.size() && isNameCharacter(pattern[nameEnd])) {
            ++nameEnd;
        }
        if (nameEnd == nameStart || nameEnd == pattern.size() || pattern[nameEnd] != '>') {
            continue;
        }
        std::string name(pattern.substr(nameStart, nameEnd - nameStart));
        UErrorCode status = U_ZERO_ERROR;
        int32_t index = compiled.groupNumberFromName(name.c_str(), static_cast<int32_t>(name.size()), status);
        if (U_SUCCESS(status) && index > 0) {
            groups->emplace(std::move(name), static_cast<std::size_t>(index));
        }
    }
    return groups;
}

} // namespace

NSRange NSTextCheckingResult::rangeAtIndex(std::size_t index) const {
    return index < ranges.size() ? ranges[index] : NSRange{NSNotFound, 0};
}

NSRange NSTextCheckingResult::rangeWithName(std::string_view name) const {
    if (groupIndexes) {
        if (auto found = groupIndexes->find(name); found != groupIndexes->end()) {
            return rangeAtIndex(found->second);
        }
    }
    return NSRange{NSNotFound, 0};
}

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
    auto groups = namedCaptureGroups(pattern, *compiled);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    if (U_FAILURE(status) || matcher == nullptr) {
        throw Foundation::Error("The value “" + pattern_ + "” is invalid.");
    }
    auto groupCount = static_cast<std::size_t>(matcher->groupCount());
    compiled_ =
        std::make_shared<const Compiled>(Compiled{std::move(compiled), std::move(groups), groupCount});
}

std::size_t NSRegularExpression::numberOfCaptureGroups() const {
    return compiled_->groupCount;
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
    // A time or stack limit ends the search undecided; so does any other failure of the engine.
    if (U_FAILURE(status)) {
        throw LimitExceeded("The regular expression “" + pattern_ + "” needs more than its matching limits.");
    }
    if (!found) {
        return std::nullopt;
    }
    NSTextCheckingResult result;
    result.groupIndexes = compiled_->groupIndexes;
    for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
        int32_t start = matcher->start(group, status);
        int32_t end = matcher->end(group, status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        result.ranges.push_back(
            start < 0 ? NSRange{NSNotFound, 0}
                      : NSRange{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
    }
    result.range = result.ranges.front();
    return result;
}

namespace Foundation {

std::optional<std::string> substringWithRange(std::string_view text, NSRange range) {
    auto utf16 = detail::toUTF16(text);
    if (range.location > utf16.size() || range.length > utf16.size() - range.location) {
        return std::nullopt;
    }
    auto isTrailSurrogate = [&](std::size_t index) {
        return index < utf16.size() && utf16[index] >= 0xDC00 && utf16[index] <= 0xDFFF;
    };
    if (isTrailSurrogate(range.location) || isTrailSurrogate(range.location + range.length)) {
        return std::nullopt;
    }
    return detail::toUTF8(std::u16string_view(utf16).substr(range.location, range.length));
}

} // namespace Foundation
