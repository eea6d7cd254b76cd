#pragma once

#include "CoreSupport/tests/LogFiles.hpp"

#include <string>
#include <vector>

namespace SpaceContinuityTesting {

using LogFiles::allLoggedLines;
using LogFiles::linesWith;

// The item after `label` ("operationID:") in a line, up to the next space.
inline std::string valueAfter(const std::string& line, const std::string& label) {
    auto at = line.find(label + " ");
    if (at == std::string::npos) {
        return "";
    }
    auto start = at + label.size() + 1;
    return line.substr(start, line.find(' ', start) - start);
}

// The message of a line: what follows the call site.
inline std::string message(const std::string& line) {
    auto arrow = line.find(" -> ");
    return arrow == std::string::npos ? line : line.substr(arrow + 4);
}

// The level a line was written at, as the log file names it: debug lines are "INFO", verbose ones "DEBUG".
inline bool atLevel(const std::string& line, const std::string& level) {
    return line.find(" " + level + " [") != std::string::npos;
}

} // namespace SpaceContinuityTesting
