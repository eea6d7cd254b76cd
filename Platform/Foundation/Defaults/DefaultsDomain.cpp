#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"

#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Values/HexDigits.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Foundation {
namespace {

constexpr std::size_t longestEncodedName = 200;

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Holds the defaults folder's lock, shared with every process that writes defaults.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!fd_.isValid()) {
            throw CocoaError::fromErrno(errno, folder, true);
        }
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                throw CocoaError(CocoaError::Code::fileLocking, folder, errno);
            }
        }
    }
    ~FolderLock() { ::flock(fd_.get(), LOCK_UN); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    FileDescriptor fd_;
};

} // namespace

DefaultsDomain::DefaultsDomain(std::string name, std::string path)
    : name_(std::move(name)), path_(std::move(path)) {
}

std::shared_ptr<DefaultsDomain> DefaultsDomain::named(std::string_view name) {
    static std::mutex registryMutex;
    static auto* registry = new std::map<std::string, std::shared_ptr<DefaultsDomain>, std::less<>>();
    std::lock_guard lock(registryMutex);
    auto found = registry->find(name);
    if (found != registry->end()) {
        return found->second;
    }
    auto domain =
        std::make_shared<DefaultsDomain>(std::string(name), folderPath() + "/" + fileName(name) + ".json");
    registry->emplace(std::string(name), domain);
    return domain;
}

std::string DefaultsDomain::fileName(std::string_view domainName) {
    std::string encoded;
    for (std::size_t i = 0; i < domainName.size(); ++i) {
        auto c = static_cast<unsigned char>(domainName[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || (c == '.' && i > 0);
        if (plain) {
            encoded.push_back(static_cast<char>(c));
        } else {
            detail::appendPercentEncoded(encoded, c);
        }
    }
    if (encoded.empty()) {
        encoded = "%00";
    }
    if (encoded.size() > longestEncodedName) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(domainName)));
        encoded = encoded.substr(0, longestEncodedName - 17) + "-" + hash;
    }
    return encoded;
}

std::string DefaultsDomain::folderPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        base = FileManager::defaultManager().homeDirectoryForCurrentUser().path() + "/.config";
    }
    return base + "/deskloom/defaults";
}

DefaultsDomain::FileIdentity DefaultsDomain::currentIdentity() const {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        return {};
    }
    return FileIdentity{true,
                        static_cast<unsigned long long>(info.st_dev),
                        static_cast<unsigned long long>(info.st_ino),
                        static_cast<long long>(info.st_size),
                        static_cast<long long>(info.st_mtim.tv_sec),
                        static_cast<long long>(info.st_mtim.tv_nsec)};
}

void DefaultsDomain::refreshLocked() {
    FileIdentity identity = currentIdentity();
    if (loaded_ && identity == identity_) {
        return;
    }
    PropertyListValue::Dictionary values;
    if (identity.exists) {
        try {
            auto json = JSONDecoder::parse(readWholeFile(path_).view());
            if (json.is_object()) {
                for (const auto& [key, tagged] : json.items()) {
                    if (auto value = PropertyListValue::fromTaggedJSON(tagged)) {
                        values.emplace(key, std::move(*value));
                    }
                }
            }
        } catch (const Error&) {
            // An unreadable file reads as empty; the next change replaces it.
        }
    }
    values_ = std::move(values);
    identity_ = identity;
    loaded_ = true;
}

std::optional<PropertyListValue> DefaultsDomain::value(std::string_view key) {
    std::lock_guard lock(mutex_);
    refreshLocked();
    auto found = values_.find(std::string(key));
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

PropertyListValue::Dictionary DefaultsDomain::values() {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return values_;
}

bool DefaultsDomain::exists() {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return identity_.exists;
}

void DefaultsDomain::update(const std::function<void(PropertyListValue::Dictionary&)>& change) {
    std::lock_guard lock(mutex_);
    std::string folder = path_.substr(0, path_.find_last_of('/'));
    FileManager::defaultManager().createDirectory(URL::fileURLWithPath(folder, true), true);
    FolderLock folderLock(folder);
    loaded_ = false;
    refreshLocked();
    PropertyListValue::Dictionary values = values_;
    change(values);
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        json[key] = value.taggedJSON();
    }
    JSONEncoder encoder;
    encoder.outputFormatting.prettyPrinted = true;
    encoder.outputFormatting.withoutEscapingSlashes = true;
    writeFileAtomically(path_, encoder.write(json), false);
    values_ = std::move(values);
    identity_ = currentIdentity();
}

void DefaultsDomain::remove() {
    std::lock_guard lock(mutex_);
    std::string folder = path_.substr(0, path_.find_last_of('/'));
    if (!FileManager::defaultManager().isDirectory(URL::fileURLWithPath(folder, true))) {
        values_.clear();
        identity_ = {};
        loaded_ = true;
        return;
    }
    FolderLock folderLock(folder);
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        throw CocoaError::fromErrno(errno, path_, true);
    }
    synchronizeDirectory(folder);
    values_.clear();
    identity_ = {};
    loaded_ = true;
}

} // namespace Foundation
