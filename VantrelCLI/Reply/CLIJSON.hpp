#pragma once

#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"

namespace VantrelCLI::CLIJSON {

// The coders every party of the companion protocol uses: dates as ISO 8601 text in UTC, keys sorted. A new
// coder on every call, so none is shared between threads.

// Pretty: indented and "/" written as is; otherwise one compact line.
Foundation::JSONEncoder encoder(bool pretty);
Foundation::JSONDecoder decoder();

} // namespace VantrelCLI::CLIJSON
