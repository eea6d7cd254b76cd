#pragma once

#include <functional>
#include <string_view>

namespace CodingSupport {

// Where the coding helpers report what they recovered from (the elements of a list they had to drop).
// Standard error until the application's logger takes over with `setCodingLogHandler`; nullptr restores
// standard error.
using CodingLogHandler = std::function<void(std::string_view message)>;

void setCodingLogHandler(CodingLogHandler handler);
void logCodingMessage(std::string_view message);

} // namespace CodingSupport
