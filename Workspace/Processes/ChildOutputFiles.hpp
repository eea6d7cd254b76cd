#pragma once

#include "Platform/Foundation/Processes/FileHandle.hpp"

#include <cstddef>
#include <optional>
#include <string>

// The files a child process writes its output to, read only after it has ended.
namespace Workspace::ChildOutputFiles {

// A new owner-only file; `CocoaError` with the reason when it cannot be made (also when it exists already, and on a
// full or read-only disk).
Foundation::FileHandle create(const std::string& path);
// Up to `limit` bytes of the file; `truncated` tells whether there was more. Nothing when it cannot be read.
std::optional<std::string> read(const std::string& path, std::size_t limit, bool& truncated);

} // namespace Workspace::ChildOutputFiles
