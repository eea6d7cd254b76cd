#pragma once

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/Clock.hpp"

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace VantrelIPC::LogTexts {

// The parts one after another, in a string made once to their length: the texts of every request's lines.
std::string joined(std::initializer_list<std::string_view> parts);

// A duration as the log lines write it: seconds with a fraction ("30.0 seconds", "0.0125 seconds").
std::string durationText(Concurrency::Duration duration);

inline std::string flagText(bool value) {
    return value ? "true" : "false";
}

// An error as the log lines name it: a link error by its wire text, any other by its own description.
std::string errorText(const std::exception_ptr& error);
std::string errorText(const std::exception& error);

} // namespace VantrelIPC::LogTexts

// Logs one message at a level of the logging facade, as written in `FILE` (a source name such as
// "VantrelIPC/VantrelClient") and `FUNCTION`, on this line. The site is made once: the links log every
// request.
#define VANTREL_IPC_LOG(LEVEL, FILE, FUNCTION, MESSAGE)                                                      \
    do {                                                                                                     \
        static const CoreSupport::LogSite vantrelLogSite{FILE, FUNCTION, __LINE__};                          \
        CoreSupport::Logger::LEVEL##At(MESSAGE, vantrelLogSite);                                             \
    } while (false)
