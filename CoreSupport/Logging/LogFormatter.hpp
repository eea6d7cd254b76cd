#pragma once

#include "CoreSupport/Logging/LogMessage.hpp"
#include "Platform/Foundation/Formatting/DateFormatter.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace CoreSupport::Logger {

// Lays out one log line: "2025-03-01 09:30:00.250 DEFAULT [File.cpp:42] function() -> message".
class LogFormatter {
public:
    LogFormatter(bool includesTimestamp, bool includesLevel);

    // Never drops a message; the result is optional because a formatter may.
    std::optional<std::string> format(const LogMessage& message) const;

    // The word printed for a flag: each level's word is one step above its function's name.
    static std::string_view levelWord(Flag flag);

private:
    bool includesTimestamp_;
    bool includesLevel_;
    Foundation::DateFormatter dateFormatter_;
};

} // namespace CoreSupport::Logger
