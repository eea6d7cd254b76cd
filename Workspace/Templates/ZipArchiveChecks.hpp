#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <cstdint>

namespace Workspace {

// How much a downloaded archive may hold.
struct ZipArchiveLimits {
    std::uint64_t maximumEntries = 1'000;
    std::uint64_t maximumUnpackedBytes = 64ull * 1024 * 1024;
};

// Checks a zip archive before anything of it is unpacked: it must list at least one entry, no link, no
// absolute or escaping name, and stay within the limits. Throws `AppTemplateUpdaterError` (invalidArchive,
// invalidArchiveEntry, archiveTooLarge).
Concurrency::Task<void> checkZipArchive(Foundation::URL zipFile, ZipArchiveLimits limits);

// Unpacks a checked archive into `destination` with the system's unzip tool (no shell); throws
// `AppTemplateUpdaterError` (invalidArchive) when it fails.
Concurrency::Task<void> unzipArchive(Foundation::URL zipFile, Foundation::URL destination);

} // namespace Workspace
