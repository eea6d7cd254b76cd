#pragma once

#include "Platform/Foundation/Values/Date.hpp"

#include <string>

namespace Workspace {

// The two texts under which a stash is shown: how long ago, and when.
namespace StashTimeFormatter {

// "Just now" under a minute (a date in the future included), else the abbreviated relative text ("5 min. ago").
std::string relativeDescription(Foundation::Date date, Foundation::Date now);
// "yyyy-MM-dd HH:mm" in the current time zone.
std::string absoluteDescription(Foundation::Date date);

} // namespace StashTimeFormatter

} // namespace Workspace
