/*
 * Keeps each settings domain as one JSON file and serves reads from a cached copy. A read takes
 * the domain's mutex and compares the file's identity with the cached one, parsing again only when
 * they differ. A change also takes a lock on the defaults folder, rereads the file, edits a copy
 * of the values and replaces the file, so processes don't lose each other's changes. The mutex
 * comes before the folder lock, and notices of an unreadable file go out after both are released.
 * A process-wide registry hands out the shared instances.
 */
#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"

#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Values/HexDigits.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Foundation {
namespace {

// Counts bytes of the encoded name before ".json" is added, so the longest file name made here has
// 205 bytes, within the 255 that common Linux file systems allow.
constexpr std::size_t longestEncodedName = 200;

// 64-bit FNV-1a: XOR the byte in, then multiply, wrapping modulo 2^64. The result becomes part of
// file names on disk, so it must stay the same across runs and builds; a different hash would make
// long-named domains look for another file.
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
    // The lock sits on the folder itself, not on a settings file, because replacing a file would
    // leave the lock on the old inode. The folder must already exist. O_CLOEXEC keeps a started
    // program from inheriting the descriptor and with it the lock.
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!fd_.isValid()) {
            throw CocoaError::fromErrno(errno, folder, true);
        }
        // Blocks until other holders let go. A signal can interrupt the wait with EINTR, which is
        // no failure, so the call is repeated.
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

// Every domain of the process by name.
struct Registry {
    std::mutex mutex;
    // The transparent std::less<> lets find() take a string_view without building a string first.
    std::map<std::string, std::shared_ptr<DefaultsDomain>, std::less<>> domains;
};

// Allocated once and never deleted, so code that still runs during process exit can reach its
// domains.
Registry& registry() {
    static auto* shared = new Registry();
    return *shared;
}

// Posts the notice of a file newly found unreadable when it goes out of scope: declared before the domain's lock,
// it runs once that lock is released.
class UnreadableFileNotice {
public:
    explicit UnreadableFileNotice(const DefaultsDomain& domain) : domain_(domain) {}
    // Also runs when the method leaves by an exception, so a refused change still announces the
    // file. Nothing may escape from here: an exception leaving a destructor ends the process.
    ~UnreadableFileNotice() {
        if (!due) {
            return;
        }
        try {
            NotificationCenter::defaultCenter().post(std::string(DefaultsDomain::unreadableFileNotification), &domain_);
        } catch (...) {
            // The note stays untold; whoever takes the reports next tells it.
        }
    }
    UnreadableFileNotice(const UnreadableFileNotice&) = delete;
    UnreadableFileNotice& operator=(const UnreadableFileNotice&) = delete;

    bool due = false;

private:
    const DefaultsDomain& domain_;
};

} // namespace

DefaultsDomain::DefaultsDomain(std::string name, std::string path)
    : name_(std::move(name)), path_(std::move(path)) {
}

// Lookup and insertion happen under one lock, so two threads asking for a new name get the same
// instance. The path is fixed at the first request; a later change of XDG_CONFIG_HOME doesn't move
// a domain that is already registered.
std::shared_ptr<DefaultsDomain> DefaultsDomain::named(std::string_view name) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto found = shared.domains.find(name);
    if (found != shared.domains.end()) {
        return found->second;
    }
    auto domain =
        std::make_shared<DefaultsDomain>(std::string(name), folderPath() + "/" + fileName(name) + ".json");
    shared.domains.emplace(std::string(name), domain);
    return domain;
}

std::vector<UnreadableDefaultsFile> DefaultsDomain::takeUnreadableFileReports() {
    std::vector<std::shared_ptr<DefaultsDomain>> domains;
    {
        // Only the pointers are copied under the registry's lock. A domain's mutex may be held
        // during file work, and waiting for it here would block every call of named().
        auto& shared = registry();
        std::lock_guard lock(shared.mutex);
        for (const auto& entry : shared.domains) {
            domains.push_back(entry.second);
        }
    }
    std::vector<UnreadableDefaultsFile> reports;
    for (const auto& domain : domains) {
        // As last read: a domain nobody read has nothing to tell.
        std::lock_guard lock(domain->mutex_);
        if (domain->untoldUnreadableFile_) {
            reports.push_back(std::move(*domain->untoldUnreadableFile_));
            // Moving out of the value leaves the optional engaged, so it has to be reset or the
            // next call would report an emptied note.
            domain->untoldUnreadableFile_.reset();
        }
    }
    return reports;
}

std::size_t DefaultsDomain::removeLeftoverTemporaries() {
    std::string folder = folderPath();
    try {
        // Writers keep their temporary only while they hold the folder's lock.
        FolderLock folderLock(folder);
        // The qualified name picks the free function; unqualified, the call would find this method
        // itself.
        return Foundation::removeLeftoverTemporaries(folder);
    } catch (const Error&) {
        // No folder, or no lock: nothing to clean now.
        return 0;
    }
}

std::string DefaultsDomain::fileName(std::string_view domainName) {
    std::string encoded;
    for (std::size_t i = 0; i < domainName.size(); ++i) {
        auto c = static_cast<unsigned char>(domainName[i]);
        // A dot is plain except in first place, so "." becomes "%2E" and ".." becomes "%2E.", and
        // no settings file is hidden. "/" is not plain, which keeps the name inside the folder,
        // and "%" is not plain either, so a literal "%2E" can't pass for an encoded dot.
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
    // Keeps 183 bytes, then adds "-" and 16 hex digits: 183 + 1 + 16 = 200. The hash covers the
    // whole original name, so long names that share their beginning still get different files.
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
    // Only an absolute path counts; an unset, empty or relative value falls back to ".config" in
    // the home directory.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        base = FileManager::defaultManager().homeDirectoryForCurrentUser().path() + "/.config";
    }
    return base + "/deskloom/defaults";
}

// Replacing a file normally changes its inode, while size and modification time show an edit in
// place. When stat fails, the result is the default identity with exists false.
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

// The caller must hold mutex_. Returns true only when this read produced a new note, which the
// caller hands to its UnreadableFileNotice.
bool DefaultsDomain::refreshLocked() {
    // Taken before the contents are read: if the file is replaced in between, the older identity
    // is stored and the next call reads again.
    FileIdentity identity = currentIdentity();
    if (loaded_ && identity == identity_) {
        return false;
    }
    PropertyListValue::Dictionary values;
    std::optional<UnreadableDefaultsFile> unreadable;
    if (identity.exists) {
        // Declared outside the try so that the handler can tell a failed read (no bytes, hence no
        // copy) from bytes that didn't parse.
        std::optional<Data> bytes;
        try {
            bytes = readWholeFile(path_);
            auto json = JSONDecoder::parse(bytes->view());
            if (!json.is_object()) {
                throw DecodingError(DecodingError::Kind::typeMismatch, "The settings are not a dictionary.");
            }
            for (const auto& [key, tagged] : json.items()) {
                if (auto value = PropertyListValue::fromTaggedJSON(tagged)) {
                    values.emplace(key, std::move(*value));
                }
            }
        } catch (const Error& error) {
            // Read as empty, so the next change would write over it: its bytes are kept first.
            values.clear();
            unreadable = UnreadableDefaultsFile{name_, path_, std::nullopt, error.what()};
            if (bytes) {
                try {
                    unreadable->copyPath = keepUnreadableCopy(path_, bytes->view());
                } catch (const Error&) {
                    // No copy: changes are refused until one can be made.
                }
            }
        }
    }
    values_ = std::move(values);
    identity_ = identity;
    loaded_ = true;
    // Compares name, path, copy path and reason. Reading the same damaged file again with the same
    // outcome, as update() does on each call, therefore raises no second notice.
    if (unreadable == unreadable_) {
        return false;
    }
    unreadable_ = std::move(unreadable);
    if (!unreadable_) {
        return false;
    }
    // Kept apart from unreadable_, which a later good read clears: the user can still be told of
    // the earlier damage.
    untoldUnreadableFile_ = unreadable_;
    return true;
}

void DefaultsDomain::refuseOverwritingLocked() const {
    if (unreadable_ && !unreadable_->copyPath) {
        throw CocoaError(CocoaError::Code::fileReadCorruptFile, path_);
    }
}

std::optional<PropertyListValue> DefaultsDomain::value(std::string_view key) {
    UnreadableFileNotice notice(*this);
    std::lock_guard lock(mutex_);
    notice.due = refreshLocked();
    auto found = values_.find(std::string(key));
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

PropertyListValue::Dictionary DefaultsDomain::values() {
    UnreadableFileNotice notice(*this);
    std::lock_guard lock(mutex_);
    notice.due = refreshLocked();
    return values_;
}

bool DefaultsDomain::exists() {
    UnreadableFileNotice notice(*this);
    std::lock_guard lock(mutex_);
    notice.due = refreshLocked();
    return identity_.exists;
}

std::optional<UnreadableDefaultsFile> DefaultsDomain::unreadableFile() {
    UnreadableFileNotice notice(*this);
    std::lock_guard lock(mutex_);
    // With the file unchanged, refreshLocked() would return early and never retry the copy, so the
    // cache is marked stale.
    if (unreadable_ && !unreadable_->copyPath) {
        // A copy may be possible now.
        loaded_ = false;
    }
    notice.due = refreshLocked();
    return unreadable_;
}

// Uses no UnreadableFileNotice: the caller receives the note directly, so a notification would
// tell it twice.
std::optional<UnreadableDefaultsFile> DefaultsDomain::takeUnreadableFileReport() {
    std::lock_guard lock(mutex_);
    (void)refreshLocked();
    return std::exchange(untoldUnreadableFile_, std::nullopt);
}

// The callback runs with mutex_ and the folder lock held, so it must not call back into this
// domain: the mutex is not recursive.
void DefaultsDomain::update(const std::function<void(PropertyListValue::Dictionary&)>& change) {
    UnreadableFileNotice notice(*this);
    std::lock_guard lock(mutex_);
    std::string folder = path_.substr(0, path_.find_last_of('/'));
    // Must come before the folder lock, which opens this directory.
    FileManager::defaultManager().createDirectory(URL::fileURLWithPath(folder, true), true);
    FolderLock folderLock(folder);
    // Read again at every change: a file that could not be kept may be kept now.
    loaded_ = false;
    notice.due = refreshLocked();
    // The change works on a copy, so if it throws or the write fails, the cached values still
    // match the file.
    PropertyListValue::Dictionary values = values_;
    change(values);
    // A change that changes nothing writes nothing: setting a value it holds, removing a key it lacks.
    if (values == values_ && (identity_.exists || values.empty())) {
        return;
    }
    // Comes after the test for an unchanged result, so removing a missing key from an unreadable
    // domain returns quietly, while a real change throws when no copy was kept.
    refuseOverwritingLocked();
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        json[key] = value.taggedJSON();
    }
    JSONEncoder encoder;
    encoder.outputFormatting.prettyPrinted = true;
    encoder.outputFormatting.withoutEscapingSlashes = true;
    writeFileAtomically(path_, encoder.write(json), false);
    values_ = std::move(values);
    // Read while the folder lock is still held, so the next read recognizes this write and serves
    // the cache.
    identity_ = currentIdentity();
    unreadable_.reset();
}

void DefaultsDomain::remove() {
    UnreadableFileNotice notice(*this);
    std::lock_guard lock(mutex_);
    std::string folder = path_.substr(0, path_.find_last_of('/'));
    // Without the folder there is no file to delete, and the folder lock would throw, so the
    // domain simply counts as empty.
    if (!FileManager::defaultManager().isDirectory(URL::fileURLWithPath(folder, true))) {
        values_.clear();
        identity_ = {};
        loaded_ = true;
        return;
    }
    FolderLock folderLock(folder);
    loaded_ = false;
    notice.due = refreshLocked();
    refuseOverwritingLocked();
    if (int fault = identity_.exists ? FileFaults::errorFor(path_, FileChange::remove) : 0) {
        throw CocoaError::fromErrno(fault, path_, true);
    }
    // ENOENT means the file is already gone, which is the wanted result.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        throw CocoaError::fromErrno(errno, path_, true);
    }
    // Flushes the directory entry, so that the removal outlasts a crash.
    synchronizeDirectory(folder);
    values_.clear();
    identity_ = {};
    loaded_ = true;
    unreadable_.reset();
}

} // namespace Foundation
