/*
 * Reads literal words, strings and numbers from a cursor, `at_`, that moves through the text up to
 * `end_`. Each reader skips white space first, checks its token against the JSON grammar and
 * leaves the cursor just past it. A failed read throws `NotRead` with the cursor possibly part way
 * into the token, so reading cannot be resumed from there. The views handed out point into the
 * text or into the caller's `storage`, and are good only while those stay unchanged.
 */
#include "Platform/Foundation/Coding/JSONTextScanner.hpp"

#include "Platform/Foundation/Coding/UTF8Sequence.hpp"

#include <array>
#include <charconv>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Foundation {

// The length is compared first so that nothing at or past `end_` is read. Whatever follows the
// word is not looked at; it is left for the next read.
void JSONTextScanner::word(std::string_view expected) {
    skipSpace();
    if (static_cast<std::size_t>(end_ - at_) < expected.size() ||
        std::string_view(at_, expected.size()) != expected) {
        throw NotRead{};
    }
    at_ += expected.size();
}

namespace {

// The bytes a string holds as they are: printable ASCII but the quote and the backslash.
constexpr auto plainBytes = [] {
    std::array<bool, 256> plain{};
    // 0x7F counts as plain too: JSON bars only the control bytes below 0x20 from standing
    // unescaped.
    for (int c = 0x20; c < 0x80; ++c) {
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    }
    return plain;
}();

// The first byte at or after `at` that is not plain, or `end`. Sixteen bytes a step where the processor has the
// instructions: a string's bytes are mostly plain, and this runs for every name and text of every document.
const char* pastPlainBytes(const char* at, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // As signed bytes, the control bytes and every byte from 0x80 up are below the space.
    const __m128i space = _mm_set1_epi8(0x20);
    // The load reads sixteen bytes at once, so a full block must remain; a shorter tail goes
    // through the table below.
    while (end - at >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash));
        const __m128i special = _mm_or_si128(ends, _mm_cmplt_epi8(block, space));
        // Bit i of the mask stands for byte i, so the lowest set bit is the first byte to stop at:
        // with the quote as the fourth byte of a block the mask ends in 1000 and the result is
        // `at` + 3.
        if (const int found = _mm_movemask_epi8(special); found != 0) {
            return at + __builtin_ctz(static_cast<unsigned>(found));
        }
        at += 16;
    }
#endif
    while (at != end && plainBytes[static_cast<unsigned char>(*at)]) {
        ++at;
    }
    return at;
}

} // namespace

// `run` marks the first byte not yet copied. For `a\nb` the escape appends "a" and a line feed to
// `storage` and moves `run` to "b", which the closing quote then appends. A later call that meets
// an escape overwrites the same `storage`, and with it any earlier result viewing it.
std::string_view JSONTextScanner::string(std::string& storage) {
    expect('"');
    const char* run = at_;
    bool escaped = false;
    while (true) {
        at_ = pastPlainBytes(at_, end_);
        if (at_ == end_) {
            throw NotRead{};
        }
        auto c = static_cast<unsigned char>(*at_);
        if (c == '"') {
            std::string_view rest(run, static_cast<std::size_t>(at_ - run));
            ++at_;
            if (!escaped) {
                return rest;
            }
            storage.append(rest);
            return storage;
        }
        if (c < 0x20) {
            throw NotRead{};
        }
        if (c >= 0x80) {
            auto length = wellFormedUTF8Length(at_, end_);
            if (length == 0) {
                throw NotRead{};
            }
            // The whole sequence is stepped over and stays part of the run, to be copied with it
            // or returned in place.
            at_ += length;
            continue;
        }
        if (c != '\\') {
            ++at_;
            continue;
        }
        if (!escaped) {
            storage.clear();
            escaped = true;
        }
        // Copies up to the backslash but without it; the character it stands for follows from the
        // switch.
        storage.append(run, at_);
        if (end_ - at_ < 2) {
            throw NotRead{};
        }
        switch (at_[1]) {
        case '"':
            storage.push_back('"');
            break;
        case '\\':
            storage.push_back('\\');
            break;
        case '/':
            storage.push_back('/');
            break;
        case 'b':
            storage.push_back('\b');
            break;
        case 'f':
            storage.push_back('\f');
            break;
        case 'n':
            storage.push_back('\n');
            break;
        case 'r':
            storage.push_back('\r');
            break;
        case 't':
            storage.push_back('\t');
            break;
        default:
            throw NotRead{};
        }
        at_ += 2;
        run = at_;
    }
}

JSONTextScanner::Number JSONTextScanner::number() {
    skipSpace();
    const char* start = at_;
    bool negative = at_ != end_ && *at_ == '-';
    if (negative) {
        ++at_;
    }
    auto digits = [this] {
        const char* first = at_;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
            ++at_;
        }
        return at_ - first;
    };
    const char* integerStart = at_;
    auto integerDigits = digits();
    // Rejects a missing integer part, as in "-" or ".5", and a leading zero, as in "01"; "0" alone
    // passes. `from_chars` would accept some of these forms, so the grammar is checked here.
    if (integerDigits == 0 || (*integerStart == '0' && integerDigits > 1)) {
        throw NotRead{};
    }
    bool real = false;
    if (at_ != end_ && *at_ == '.') {
        ++at_;
        real = true;
        if (digits() == 0) {
            throw NotRead{};
        }
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
        ++at_;
        real = true;
        if (at_ != end_ && (*at_ == '+' || *at_ == '-')) {
            ++at_;
        }
        if (digits() == 0) {
            throw NotRead{};
        }
    }
    Number number;
    number.text = std::string_view(start, static_cast<std::size_t>(at_ - start));
    if (real) {
        // A value out of range for a double, such as 1e999, comes back as an error and is not
        // read.
        auto result = std::from_chars(start, at_, number.real);
        if (result.ec != std::errc() || result.ptr != at_) {
            throw NotRead{};
        }
        number.kind = Number::Kind::real;
        return number;
    }
    // Parsed without the sign, because an unsigned `from_chars` takes no minus.
    auto result = std::from_chars(integerStart, at_, number.magnitude);
    if (result.ec != std::errc() || result.ptr != at_) {
        throw NotRead{};
    }
    if (!negative) {
        number.kind = Number::Kind::nonNegative;
    } else if (number.magnitude <= std::uint64_t(1) << 63) {
        number.kind = Number::Kind::negative;
        // Unsigned subtraction wraps, so a magnitude of 5 becomes 2^64 - 5, which converts to -5.
        // The bound of 2^63 lets the lowest 64-bit integer through and nothing below it.
        number.negative = static_cast<std::int64_t>(0 - number.magnitude);
    } else {
        throw NotRead{};
    }
    return number;
}

} // namespace Foundation
