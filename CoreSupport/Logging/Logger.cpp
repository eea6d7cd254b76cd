#include "CoreSupport/Logging/Logger.hpp"

#include <cstdio>
#include <mutex>

namespace CoreSupport {

LogSite LogSite::current(std::source_location location) {
    std::string_view function = location.function_name();
    // "void Module::Type::name(int)" -> "name()"
    auto open = function.find('(');
    auto head = function.substr(0, open);
    auto start = head.find_last_of(": ");
    auto name = start == std::string_view::npos ? head : head.substr(start + 1);
    return LogSite{location.file_name(), std::string(name) + "()", static_cast<int>(location.line())};
}

namespace Logger {

// A stand-in back end until the rolling file output lands: lines go to standard error.
void bootstrapIfNeeded() {}

void flush() { std::fflush(stderr); }

void log(const Items& items, const std::string& separator, const LogSite& site, Flag flag, bool) {
    static std::mutex mutex;
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += items[i];
    }
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "[%u] [%s:%d] %s -> %s\n", static_cast<unsigned>(flag), site.file.c_str(), site.line,
                 site.function.c_str(), text.c_str());
}

} // namespace Logger
} // namespace CoreSupport
