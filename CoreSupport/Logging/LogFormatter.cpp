#include "CoreSupport/Logging/LogFormatter.hpp"

namespace CoreSupport::Logger {

LogFormatter::LogFormatter(bool includesTimestamp, bool includesLevel)
    : includesTimestamp_(includesTimestamp), includesLevel_(includesLevel) {
    dateFormatter_.setLocale("en_US_POSIX");
    dateFormatter_.setDateFormat("yyyy-MM-dd HH:mm:ss.SSS");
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
        line += dateFormatter_.string(message.timestamp);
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
