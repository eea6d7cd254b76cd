#pragma once

#include "Platform/Foundation/Values/PropertyListValue.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

// A domain's file that could not be read as settings (damaged, cut short, not a dictionary, or not readable at all).
struct UnreadableDefaultsFile {
    std::string domainName;
    std::string path;
    // Where its bytes were kept before anything was written over them; nothing when no copy could be made: the file
    // is then left as it is and every change of the domain is refused until it reads again or a copy can be made.
    std::optional<std::string> copyPath;
    // Why it could not be read.
    std::string reason;

    friend bool operator==(const UnreadableDefaultsFile&, const UnreadableDefaultsFile&) = default;
};

// One persistent defaults domain: its file, and a cached copy that is read again whenever the file on disk
// was replaced or changed. One instance per domain name in the process.
//
// A file that cannot be read reads as an empty domain, but it is never written over unseen: its bytes are first
// kept beside it (`keepUnreadableCopy`), and the domain notes it as unreadable until someone takes the note to tell
// the user. Without a copy, changes are refused (`CocoaError` fileReadCorruptFile) and tried again at each change.
class DefaultsDomain {
public:
    // Posted (on the reading thread, no lock held) when a domain's file is found unreadable and not told yet.
    static constexpr std::string_view unreadableFileNotification = "DefaultsDomainUnreadableFileNotification";

    static std::shared_ptr<DefaultsDomain> named(std::string_view name);
    // The untold unreadable files of every domain of the process, now told.
    static std::vector<UnreadableDefaultsFile> takeUnreadableFileReports();
    // Removes the temporaries that writes cut short left in the defaults folder, under its lock.
    static std::size_t removeLeftoverTemporaries();
    // The file name for a domain name: letters, digits, ".", "_" and "-" stay; every other byte becomes
    // "%XX"; a name that would be "." or ".." or too long is made safe too.
    static std::string fileName(std::string_view domainName);
    // `$XDG_CONFIG_HOME/deskloom/defaults` (default `~/.config/deskloom/defaults`).
    static std::string folderPath();

    const std::string& name() const { return name_; }
    std::optional<PropertyListValue> value(std::string_view key);
    PropertyListValue::Dictionary values();
    bool exists();

    // Applies `change` to the newest content on disk and writes the result, under the folder's lock, so
    // changes made by other processes in the meantime are kept. A change that leaves the content as it was writes
    // nothing.
    void update(const std::function<void(PropertyListValue::Dictionary&)>& change);
    void remove();

    // The file as last read (read first when it changed, or when no copy of it could be kept yet), when it could not
    // be read.
    std::optional<UnreadableDefaultsFile> unreadableFile();
    // A file found unreadable and not told yet (here or through `takeUnreadableFileReports`), now told.
    std::optional<UnreadableDefaultsFile> takeUnreadableFileReport();

    DefaultsDomain(std::string name, std::string path);

private:
    struct FileIdentity {
        bool exists = false;
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = 0;
        long long modifiedSeconds = 0;
        long long modifiedNanoseconds = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    FileIdentity currentIdentity() const;
    // True when the read found the file unreadable and not told yet: the caller posts the notification once it
    // holds no lock.
    [[nodiscard]] bool refreshLocked();
    // Throws when the file could not be read and no copy of it was kept.
    void refuseOverwritingLocked() const;

    std::string name_;
    std::string path_;
    std::mutex mutex_;
    bool loaded_ = false;
    FileIdentity identity_;
    PropertyListValue::Dictionary values_;
    // The file as last read, when it could not be read; and the same until someone takes it to tell the user.
    std::optional<UnreadableDefaultsFile> unreadable_;
    std::optional<UnreadableDefaultsFile> untoldUnreadableFile_;
};

} // namespace Foundation
