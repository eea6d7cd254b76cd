#pragma once

#include "Platform/Concurrency/Task.hpp"

#include <string>

namespace Workspace {

// Opens the application bundle at `path` without bringing it to the front and waits for the system to report the
// opening done; throws the error the report carries. A report with neither an application nor an error counts as
// done: an application that does its work and ends at once (Mission Control) reports so.
Concurrency::Task<void> openApplicationInBackground(std::string path);

} // namespace Workspace
