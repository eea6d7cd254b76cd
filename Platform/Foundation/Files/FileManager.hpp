#pragma once

#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Foundation {

enum class SearchPathDirectory { applicationSupportDirectory, cachesDirectory };
enum class SearchPathDomainMask { userDomainMask };

struct FileAttributes {
    enum class Type { regular, directory, symbolicLink, other };

    Type type = Type::regular;
    std::uint64_t size = 0;
    Date modificationDate;
    std::uint32_t posixPermissions = 0;
    // When the item was made; nothing on a file system that does not record it.
    std::optional<Date> creationDate;

    friend bool operator==(const FileAttributes&, const FileAttributes&) = default;
};

// Files and folders. Failures throw `CocoaError`. Stateless: any instance serves any thread.
//
// Application Support is `$XDG_DATA_HOME` (default `~/.local/share`), caches `$XDG_CACHE_HOME` (default
// `~/.cache`), the temporary folder `$TMPDIR` (default `/tmp`).
class FileManager {
public:
    static FileManager& defaultManager();

    std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domain) const;
    URL homeDirectoryForCurrentUser() const;
    URL temporaryDirectory() const;

    bool fileExists(const URL& url) const;
    bool fileExists(const URL& url, bool& isDirectory) const;
    bool isDirectory(const URL& url) const;

    // Without intermediates the parent must exist; an existing folder is an error then, as on the platform.
    void createDirectory(const URL& url, bool withIntermediateDirectories) const;
    // The entries of a folder (no "." or ".."), in no fixed order.
    std::vector<URL> contentsOfDirectory(const URL& url) const;
    // Copies a file or a whole folder; fails when the destination exists.
    void copyItem(const URL& source, const URL& destination) const;
    // Renames, or copies and removes across file systems; fails when the destination exists.
    void moveItem(const URL& source, const URL& destination) const;
    // Removes a file or a whole folder; a missing item is an error.
    void removeItem(const URL& url) const;
    // Attributes of the item itself (a symbolic link is not followed).
    FileAttributes attributesOfItem(const URL& url) const;

    std::optional<Data> contents(const URL& url) const;
    // The name the Finder shows for an item: its last path component, without the extension of an application
    // bundle ("Safari.app" shows as "Safari").
    std::string displayName(const std::string& path) const;
    // Writes atomically; false on failure.
    bool createFile(const URL& url, const Data& contents) const;
};

} // namespace Foundation
