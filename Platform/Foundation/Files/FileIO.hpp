#pragma once

#include "Platform/Foundation/Files/FileDescriptor.hpp"
#include "Platform/Foundation/Values/Data.hpp"

#include <string>
#include <string_view>

namespace Foundation {

// Whole-file reads and writes behind `Data` and `FileManager`. Every failure throws `CocoaError`.

Data readWholeFile(const std::string& path);
// Reads everything left on an open descriptor (a file or the read end of a pipe) until end of file.
Data readToEnd(int fd);
// Writes every byte, retrying short writes and interruptions. False with errno set on failure.
bool writeAll(int fd, std::string_view bytes);

// Writes a temporary file beside `path`, flushes it to disk, then renames it into place (without replacing an
// existing file when `withoutOverwriting`), so readers see the old or the new content and never a mix.
void writeFileAtomically(const std::string& path, std::string_view bytes, bool withoutOverwriting);
void writeFileInPlace(const std::string& path, std::string_view bytes, bool withoutOverwriting);

// Flushes a folder's entries to disk (after a rename into it). Failures are ignored.
void synchronizeDirectory(const std::string& path);

} // namespace Foundation
