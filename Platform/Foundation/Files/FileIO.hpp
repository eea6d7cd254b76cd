#pragma once

#include "Platform/Foundation/Files/FileDescriptor.hpp"
#include "Platform/Foundation/Values/Data.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace Foundation {

// Whole-file reads and writes behind `Data` and `FileManager`. Every failure throws `CocoaError`.

Data readWholeFile(const std::string& path);
// Reads everything left on an open descriptor (a file or the read end of a pipe) until end of file.
Data readToEnd(int fd);
// Writes every byte, retrying short writes and interruptions. False with errno set on failure.
bool writeAll(int fd, std::string_view bytes);
// The same into the file at `path`, which a fault of its folder's volume may refuse (see `FileFaults`).
bool writeAll(int fd, const std::string& path, std::string_view bytes);

// Writes a temporary file beside `path`, flushes it to disk, then renames it into place (without replacing an
// existing file when `withoutOverwriting`), so readers see the old or the new content and never a mix.
void writeFileAtomically(const std::string& path, std::string_view bytes, bool withoutOverwriting);
void writeFileInPlace(const std::string& path, std::string_view bytes, bool withoutOverwriting);

// Flushes a folder's entries to disk (after a rename into it). Failures are ignored.
void synchronizeDirectory(const std::string& path);

// Keeps bytes that could not be read as the file at `path` beside it, under a name of its own: "<stem>.unreadable"
// with the file's extension, then "<stem>.unreadable-2", "-3", …; never over an earlier copy, and a copy that already
// holds exactly these bytes is used again. Returns the copy's path; throws `CocoaError` when no copy can be made.
std::string keepUnreadableCopy(const std::string& path, std::string_view bytes);

// Whether `name` is that of a temporary file `writeFileAtomically` makes: ".<name>.tmp-" and 16 hexadecimal digits.
bool isAtomicWriteTemporaryName(std::string_view name);
// Removes from `folder` (its own entries, not below) the regular files named as temporaries of `writeFileAtomically`:
// those a write cut short by the end of its process left behind. Links, folders and every other name are left
// alone, and a folder that is itself a link is not entered. Only for a folder no writer is using at the moment.
// Returns how many were removed; failures are skipped.
std::size_t removeLeftoverTemporaries(const std::string& folder);

} // namespace Foundation
