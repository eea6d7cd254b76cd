#pragma once

#include "CoreSupport/Logging/LogDescription.hpp"

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CoreSupport {

// Where a log line comes from. By default the call site: its repository path (only the last component is
// printed), its function as "name()", and its line.
struct LogSite {
    std::string file;
    std::string function;
    int line = 0;

    static LogSite current(std::source_location location = std::source_location::current());
};

// The one logging facade: five level functions that start the rolling file back end on first use.
//
//   Logger::info("Restored", count, "windows");                     // items joined with a space
//   Logger::errorAt(Logger::items(a, b), ",", LogSite{file, function, line}); // explicit separator and site
//
// verbose, debug and info return once the line is queued; warning and error return after it is written.
namespace Logger {

enum class Flag : std::uint32_t { error = 1, warning = 2, info = 4, debug = 8, verbose = 16 };

// The message text: each item's description joined with `separator`.
using Items = std::vector<std::string>;

void log(std::span<const std::string> items, std::string_view separator, const LogSite& site, Flag flag,
         bool asynchronous);

// Formats the items of one call.
template <class... Values> Items items(const Values&... values) { return Items{logDescription(values)...}; }

// The first item of a level function; it also records the call site (its default argument is evaluated
// where the call is written).
struct FirstItem {
    template <class T>
    FirstItem(const T& value, std::source_location location = std::source_location::current())
        : text(logDescription(value)), site(LogSite::current(location)) {}
    std::string text;
    LogSite site;
};

namespace detail {
// The first item's text is taken over, and the vector is sized once for all the items.
template <class... Values> Items itemsAfter(FirstItem& first, const Values&... rest) {
    Items result;
    result.reserve(1 + sizeof...(rest));
    result.push_back(std::move(first.text));
    (result.push_back(logDescription(rest)), ...);
    return result;
}
} // namespace detail

#define DESKLOOM_LOGGER_LEVEL(NAME, FLAG, ASYNCHRONOUS)                                                      \
    template <class... Values> void NAME(FirstItem first, const Values&... rest) {                           \
        log(detail::itemsAfter(first, rest...), " ", first.site, Flag::FLAG, ASYNCHRONOUS);                  \
    }                                                                                                        \
    inline void NAME##At(const Items& values, const std::string& separator, const LogSite& site) {           \
        log(values, separator, site, Flag::FLAG, ASYNCHRONOUS);                                              \
    }                                                                                                        \
    /* One message made for the line, used where it is, with no list around it. */                                      \
    inline void NAME##At(std::string message, const LogSite& site) {                                         \
        log(std::span<const std::string>(&message, 1), " ", site, Flag::FLAG, ASYNCHRONOUS);                 \
    }

DESKLOOM_LOGGER_LEVEL(verbose, verbose, true)
DESKLOOM_LOGGER_LEVEL(debug, debug, true)
DESKLOOM_LOGGER_LEVEL(info, info, true)
DESKLOOM_LOGGER_LEVEL(warning, warning, false)
DESKLOOM_LOGGER_LEVEL(error, error, false)

#undef DESKLOOM_LOGGER_LEVEL

// Sets up the file output once per process; every level function calls it first. The folder and budget are
// in BootstrapConfiguration.hpp.
void bootstrapIfNeeded();
// Waits until every line queued so far is written and the current log file is on disk.
void flush();

} // namespace Logger
} // namespace CoreSupport
