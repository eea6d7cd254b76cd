/*
 * Lays out the text of one log line: optional timestamp, optional level word, file name and line
 * number in brackets, function, then the items. format() and the logging queue both go through
 * appendLine, which only adds to the end of the caller's string, so many lines can share one
 * buffer. After construction only the kept seconds text changes, and the mutex guards it.
 */
#include "CoreSupport/Logging/LogFormatter.hpp"

#include <charconv>
#include <cmath>

namespace CoreSupport::Logger {

LogFormatter::LogFormatter(bool includesTimestamp, bool includesLevel)
    : includesTimestamp_(includesTimestamp), includesLevel_(includesLevel) {
    dateFormatter_.setLocale("en_US_POSIX");
    dateFormatter_.setDateFormat("yyyy-MM-dd HH:mm:ss.SSS");
    secondsFormatter_.setLocale("en_US_POSIX");
    secondsFormatter_.setDateFormat("yyyy-MM-dd HH:mm:ss");
}

void LogFormatter::appendTimestamp(std::string& line, Foundation::Date date) const {
    // The same milliseconds the full pattern prints: the formatter floors the date's milliseconds.
    double millis = std::floor(date.timeIntervalSince1970() * 1000.0);
    // NaN and the infinities cannot be split into digits, and casting them to int below would be
    // undefined, so the full pattern prints them.
    if (!std::isfinite(millis)) {
        std::lock_guard lock(secondsMutex_);
        line += dateFormatter_.string(date);
        return;
    }
    // Flooring keeps the fraction within 0 to 999 before 1970 too: -0.25 s gives millis -250,
    // second -1 and fraction 750.
    double second = std::floor(millis / 1000.0);
    auto fraction = static_cast<int>(millis - second * 1000.0);
    {
        std::lock_guard lock(secondsMutex_);
        // The empty check covers the first call, since the initial -1 is also a real second, the
        // last before 1970.
        if (second != cachedSecond_ || cachedSeconds_.empty()) {
            // The text is stored before its key, so a throwing formatter leaves the old pair
            // matching.
            cachedSeconds_ = secondsFormatter_.string(Foundation::Date::fromTimeIntervalSince1970(second));
            cachedSecond_ = second;
        }
        line += cachedSeconds_;
    }
    char digits[5] = {'.', static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
                      static_cast<char>('0' + fraction % 10), '\0'};
    line += digits;
}

std::string_view LogFormatter::levelWord(Flag flag) {
    switch (flag) {
    case Flag::error:
        return "FAULT";
    case Flag::warning:
        return "WARNING";
    case Flag::info:
        return "DEFAULT";
    case Flag::debug:
        return "INFO";
    case Flag::verbose:
        return "DEBUG";
    }
    // Reached only by a value outside the enumerators, such as two flags combined.
    return "UNKNOWN";
}

std::optional<std::string> LogFormatter::format(const LogMessage& message) const {
    std::string line;
    line.reserve(message.message.size() + message.function.size() + 64);
    appendLine(line, message.flag, message.timestamp, message.file, message.function, message.line,
               std::span(&message.message, 1), {});
    return line;
}

void LogFormatter::appendLine(std::string& line, Flag flag, Foundation::Date timestamp, std::string_view file,
                              std::string_view function, int lineNumber, std::span<const std::string> items,
                              std::string_view separator) const {
    if (includesTimestamp_) {
        appendTimestamp(line, timestamp);
        line += ' ';
    }
    if (includesLevel_) {
        line += levelWord(flag);
        line += ' ';
    }
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    line += '[';
    line += file;
    line += ':';
    // A 32-bit int needs at most 11 characters, so the conversion cannot run out of room.
    char digits[16];
    auto written = std::to_chars(digits, digits + sizeof digits, lineNumber);
    line.append(digits, written.ptr);
    line += "] ";
    line += function.empty() ? std::string_view("<unknown>") : function;
    line += " -> ";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            line += separator;
        }
        line += items[i];
    }
}

} // namespace CoreSupport::Logger
