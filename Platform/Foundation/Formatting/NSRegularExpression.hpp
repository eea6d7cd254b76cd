#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A range of a text in UTF-16 units.
struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const NSRange&, const NSRange&) = default;
};

struct NSTextCheckingResult {
    NSRange range;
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
};
