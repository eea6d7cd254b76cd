#pragma once

#include "CoreSupport/Logging/LogMessage.hpp"
#include "Platform/Foundation/Formatting/DateFormatter.hpp"

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace CoreSupport::Logger {

// Lays out one log line: "2025-03-01 09:30:00.250 DEFAULT [File.cpp:42] function() -> message".
class LogFormatter {
public:
    LogFormatter(bool includesTimestamp, bool includesLevel);

    // Never drops a message; the result is optional because a formatter may.
    std::optional<std::string> format(const LogMessage& message) const;
    // Appends the same line for a message given as `items` joined with `separator`, without the text
    // of the message made first. Safe from any thread.
    void appendLine(std::string& line, Flag flag, Foundation::Date timestamp, std::string_view file,
                    std::string_view function, int lineNumber, std::span<const std::string> items,
                    std::string_view separator) const;

    // The word printed for a flag: each level's word is one step above its function's name.
    static std::string_view levelWord(Flag flag);

private:
    // "yyyy-MM-dd HH:mm:ss.SSS": the text up to the seconds is formatted once per second and kept, since a
    // full format per line was a good share of the logging thread's time.
    void appendTimestamp(std::string& line, Foundation::Date date) const;

    bool includesTimestamp_;
    bool includesLevel_;
    Foundation::DateFormatter dateFormatter_;
    Foundation::DateFormatter secondsFormatter_;
    // Guards both formatters and the kept seconds: lines are formatted on their callers' threads.
    mutable std::mutex secondsMutex_;
    mutable double cachedSecond_ = -1;
    mutable std::string cachedSeconds_;
};

} // namespace CoreSupport::Logger
