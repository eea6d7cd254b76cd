#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Foundation {

// Reads the tokens of well-formed JSON text one at a time, for readers that build values straight from the
// text. Anything it does not read itself (malformed text, a byte-order mark, "\u" escapes, a NUL byte, a
// number beyond 64 bits or a double) throws `NotRead`: the caller then leaves the text to the library's
// parser, so its values and its error messages stay the reference.
class JSONTextScanner {
public:
    struct NotRead {};

    // A number as the library's parser gives it: an unsigned integer, a negative one, or a double.
    struct Number {
        enum class Kind { nonNegative, negative, real };
        Kind kind = Kind::nonNegative;
        std::uint64_t magnitude = 0;
        std::int64_t negative = 0;
        double real = 0;
        // The number as written.
        std::string_view text;
    };

    explicit JSONTextScanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
    }
    // The next character past white space, not taken.
    char peek() {
        skipSpace();
        if (at_ == end_) {
            throw NotRead{};
        }
        return *at_;
    }
    // Takes the character `peek` gave.
    void skipPeeked() { ++at_; }
    // Takes `c` when it comes next past white space.
    bool take(char c) {
        if (peek() != c) {
            return false;
        }
        ++at_;
        return true;
    }
    void expect(char c) {
        if (!take(c)) {
            throw NotRead{};
        }
    }
    // Whether only white space is left.
    bool atEnd() {
        skipSpace();
        return at_ == end_;
    }

    // "true", "false" or "null" at the next character, which names which.
    void word(std::string_view expected);
    // Text from the opening quote at the next character to its closing one, escapes other than "\u" resolved:
    // a view of the text itself when it has no escape, else of `storage`, which holds it.
    std::string_view string(std::string& storage);
    // The number at the next character.
    Number number();
    // Takes the string at the next character when it is `plain` written as it is, between quotes; else takes
    // nothing. For a `plain` of printable ASCII without quotes or backslashes only, so that the text matched
    // can be no other string.
    bool takePlainString(std::string_view plain) {
        skipSpace();
        const std::size_t size = plain.size() + 2;
        if (static_cast<std::size_t>(end_ - at_) < size || at_[0] != '"' || at_[size - 1] != '"' ||
            std::string_view(at_ + 1, plain.size()) != plain) {
            return false;
        }
        at_ += size;
        return true;
    }

private:
    const char* at_;
    const char* const end_;
};

} // namespace Foundation
