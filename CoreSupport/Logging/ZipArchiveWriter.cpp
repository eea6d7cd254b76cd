/*
 * Packs a folder and everything below it into a zip file through libzip. writeZipArchive opens the
 * archive and passes the folder to addItem, which calls itself for each entry of a folder and
 * registers folders, links and regular files under their relative names. Regular files are
 * registered by path and read only at zip_close, so they must stay in place until then. An
 * exception on the way discards the archive's pending changes.
 */
#include "CoreSupport/Logging/ZipArchiveWriter.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace CoreSupport::Logger {
namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

[[noreturn]] void failWith(zip_t* archive) {
    throw ZipArchiveError(zip_strerror(archive));
}

[[noreturn]] void failWithSystemError(const std::string& path) {
    throw ZipArchiveError(path + ": " + std::strerror(errno));
}

std::vector<std::string> sortedEntryNames(const std::string& path) {
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
    if (!folder) {
        failWithSystemError(path);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder.get())) {
        std::string name = entry->d_name;
        // Following "." would make addItem descend into the same folder without end.
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    // readdir promises no order; sorting makes the entry order depend on the names alone.
    std::sort(names.begin(), names.end());
    return names;
}

void setAttributes(zip_t* archive, zip_int64_t index, const struct stat& info) {
    // The Unix mode belongs in the upper 16 bits: a regular file with mode 0644 has st_mode 0x81A4
    // and is stored as 0x81A40000.
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(info.st_mode) << 16) != 0 ||
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), info.st_mtime, 0) != 0) {
        failWith(archive);
    }
}

// Accepts a null source so that callers can pass a libzip result straight in. The archive owns the
// source only once zip_file_add succeeds; until then it must be freed here.
zip_int64_t addSource(zip_t* archive, const std::string& name, zip_source_t* source) {
    if (source == nullptr) {
        failWith(archive);
    }
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        failWith(archive);
    }
    return index;
}

void addItem(zip_t* archive, const std::string& path, const std::string& name) {
    // lstat describes a link itself, so a link to a parent folder is stored as a link and not
    // followed in circles.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        failWithSystemError(path);
    }
    if (S_ISDIR(info.st_mode)) {
        zip_int64_t index = zip_dir_add(archive, (name + "/").c_str(), ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            failWith(archive);
        }
        setAttributes(archive, index, info);
        for (const auto& entry : sortedEntryNames(path)) {
            addItem(archive, path + "/" + entry, name + "/" + entry);
        }
    } else if (S_ISLNK(info.st_mode)) {
        // Some file systems report size 0 for a link, hence the PATH_MAX fallback. readlink adds
        // no terminating null, so only the returned length counts.
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX));
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            failWithSystemError(path);
        }
        // The source owns its copy of the link text (freed by libzip).
        void* text = std::malloc(static_cast<std::size_t>(length) + 1);
        // The extra byte keeps the request above zero, where malloc may return null without having
        // failed.
        if (text == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(text, target.data(), static_cast<std::size_t>(length));
        zip_source_t* source = zip_source_buffer(archive, text, static_cast<zip_uint64_t>(length), 1);
        // Without a source nobody else owns the text, and addSource throws on null, so it is freed
        // first.
        if (source == nullptr) {
            std::free(text);
        }
        zip_int64_t index = addSource(archive, name, source);
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
            failWith(archive);
        }
        setAttributes(archive, index, info);
    } else if (S_ISREG(info.st_mode)) {
        zip_int64_t index = addSource(archive, name, zip_source_file(archive, path.c_str(), 0, -1));
        setAttributes(archive, index, info);
    } else {
        // A single socket, pipe or device anywhere below the folder ends the whole archive.
        throw ZipArchiveError(path + ": neither a file, a folder nor a link");
    }
}

} // namespace

void writeZipArchive(const Foundation::URL& folder, const Foundation::URL& archive) {
    int errorCode = 0;
    ArchiveHandle handle(zip_open(archive.path().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode));
    if (!handle) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        // Copied before zip_error_fini, which frees the text.
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipArchiveError(text);
    }
    addItem(handle.get(), folder.path(), folder.lastPathComponent());
    // Files are read here; libzip writes beside `archive` and renames into place only when all went well.
    if (zip_close(handle.get()) != 0) {
        // A failed zip_close leaves the handle open, so its error can still be read before the
        // closer discards it.
        failWith(handle.get());
    }
    // The successful zip_close has already freed the archive; the closer must not touch it again.
    handle.release();
}

} // namespace CoreSupport::Logger
