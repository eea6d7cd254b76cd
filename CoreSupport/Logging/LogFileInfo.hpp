#pragma once

#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace CoreSupport::Logger {

// One log file of the folder as a listing sees it.
struct LogFileInfo {
    Foundation::URL url;
    std::string fileName;
    // The file system's birth time; some file systems keep none.
    std::optional<Foundation::Date> creationDate;
    std::optional<Foundation::Date> modificationDate;
    std::uint64_t fileSize = 0;
    // Closed for good: every file but the newest, and the newest once it has reached the roll size. Only an
    // unarchived file is ever continued or written to.
    bool isArchived = false;
};

} // namespace CoreSupport::Logger
