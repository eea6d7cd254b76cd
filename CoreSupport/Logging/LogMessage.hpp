#pragma once

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <string>

namespace CoreSupport::Logger {

// One message on its way to the log file: everything is captured at the call, the time included.
struct LogMessage {
    std::string message;
    Flag flag = Flag::info;
    std::string file;
    // Empty when the caller named none.
    std::string function;
    int line = 0;
    Foundation::Date timestamp;
};

} // namespace CoreSupport::Logger
