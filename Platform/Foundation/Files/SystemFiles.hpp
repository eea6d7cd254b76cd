#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace Foundation {

// The operating system's own files ("/System/…") as this machine holds them: under the root the machine sets up
// (the simulated Mac's folder), at the path itself without one. Callers keep the system's paths.
URL systemFileURL(std::string_view systemPath, bool isDirectory = false);
void setSystemFilesRoot(std::optional<URL> root);
std::optional<URL> systemFilesRoot();

// MARK: Locator
// Where the current machine keeps the system's files, asked on each lookup (the simulated Mac installs it). A
// root set with `setSystemFilesRoot` wins over it.
using SystemFilesRootLocator = std::function<std::optional<URL>()>;
void setSystemFilesRootLocator(SystemFilesRootLocator locator);

} // namespace Foundation
