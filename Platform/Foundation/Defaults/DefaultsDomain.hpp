#pragma once

#include "Platform/Foundation/Values/PropertyListValue.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// One persistent defaults domain: its file, and a cached copy that is read again whenever the file on disk
// was replaced or changed. One instance per domain name in the process.
class DefaultsDomain {
public:
    static std::shared_ptr<DefaultsDomain> named(std::string_view name);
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
    // changes made by other processes in the meantime are kept.
    void update(const std::function<void(PropertyListValue::Dictionary&)>& change);
    void remove();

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
    void refreshLocked();

    std::string name_;
    std::string path_;
    std::mutex mutex_;
    bool loaded_ = false;
    FileIdentity identity_;
    PropertyListValue::Dictionary values_;
};

} // namespace Foundation
