#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A range of a text in UTF-16 units.
struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const NSRange&, const NSRange&) = default;
};

// The location of a range that stands for nothing (a capture group that took no part in a match).
inline constexpr std::size_t NSNotFound =
    static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

struct NSTextCheckingResult {
    NSRange range;

    // The ranges of the whole match (index 0) and of each capture group in order; a group that took no part
    // in the match is {NSNotFound, 0}, and so is an index beyond the groups.
    std::vector<NSRange> ranges;
    // The expression's named groups and their indexes.
    std::shared_ptr<const std::map<std::string, std::size_t, std::less<>>> groupIndexes;

    std::size_t numberOfRanges() const { return ranges.size(); }
    NSRange rangeAtIndex(std::size_t index) const;
    // The range of the group of that name; {NSNotFound, 0} for a name the expression does not have.
    NSRange rangeWithName(std::string_view name) const;
};

// A compiled regular expression with the Unicode library's syntax, matched over UTF-16 text. Immutable once
// made: one expression serves any number of threads.
class NSRegularExpression {
public:
    enum Options : std::uint32_t {
        caseInsensitive = 1 << 0,
        allowCommentsAndWhitespace = 1 << 1,
        dotMatchesLineSeparators = 1 << 3,
        anchorsMatchLines = 1 << 4,
    };
    enum MatchingOptions : std::uint32_t {};

    // Throws `Foundation::Error` when the pattern does not compile.
    explicit NSRegularExpression(std::string_view pattern, std::uint32_t options = 0);

    const std::string& pattern() const { return pattern_; }
    // The first match inside `range` of `string`, or nothing.
    std::optional<NSTextCheckingResult> firstMatch(std::string_view string, MatchingOptions options,
                                                   NSRange range) const;

    // How far one bounded match may go, in the Unicode library's units: `time` in its time-limit units (each
    // a fixed number of match-engine steps, so the bound does not depend on the machine's speed), `stack` in
    // bytes of backtracking memory. Zero leaves the library's own bound (none for time, 8 MB of stack).
    struct MatchLimits {
        std::int32_t time = 0;
        std::int32_t stack = 0;
    };
    // Thrown when a bounded match reaches a limit: the text may or may not match.
    class LimitExceeded : public Foundation::Error {
    public:
        using Foundation::Error::Error;
    };
    // As `firstMatch` above, but throws `LimitExceeded` instead of running past `limits`.
    std::optional<NSTextCheckingResult> firstMatch(std::string_view string, MatchingOptions options,
                                                   NSRange range, const MatchLimits& limits) const;

private:
    std::string pattern_;
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;

public:
    std::size_t numberOfCaptureGroups() const;
};

namespace Foundation {

// `substringWithRange:`: the part of `text` inside a range of UTF-16 units; nothing for a range that reaches
// outside the text or splits a character.
std::optional<std::string> substringWithRange(std::string_view text, NSRange range);

} // namespace Foundation
