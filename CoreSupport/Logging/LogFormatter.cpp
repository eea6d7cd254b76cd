#include "CoreSupport/Logging/LogFormatter.hpp"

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
    if (!std::isfinite(millis)) {
        line += dateFormatter_.string(date);
        return;
    }
    double second = std::floor(millis / 1000.0);
    auto fraction = static_cast<int>(millis - second * 1000.0);
    {
        std::lock_guard lock(secondsMutex_);
        if (second != cachedSecond_ || cachedSeconds_.empty()) {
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
    return "UNKNOWN";
}

std::optional<std::string> LogFormatter::format(const LogMessage& message) const {
    std::string line;
    line.reserve(message.message.size() + message.function.size() + 64);
    if (includesTimestamp_) {
        appendTimestamp(line, message.timestamp);
        line += ' ';
    }
    if (includesLevel_) {
        line += levelWord(message.flag);
        line += ' ';
    }
    std::string_view file = message.file;
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    line += '[';
    line += file;
    line += ':';
    line += std::to_string(message.line);
    line += "] ";
    line += message.function.empty() ? std::string_view("<unknown>") : std::string_view(message.function);
    line += " -> ";
    line += message.message;
    return line;
}

} // namespace CoreSupport::Logger
