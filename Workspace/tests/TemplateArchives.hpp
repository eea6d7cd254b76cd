/*
 * Builds zip archives for tests and returns them as byte strings. Small helpers describe the
 * entries, zipped writes them with libzip to a file in a test folder and reads that file back, and
 * sha256 gives the digest of such bytes.
 */
#pragma once

#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Workspace/Templates/SHA256Digest.hpp"

#include <zip.h>

#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

// Zip archives made in the tests, hostile ones included.
namespace TemplateArchives {

struct Entry {
    enum class Kind { file, folder, link };
    // The content depends on the kind: the bytes of a file, the target path of a link, and empty
    // for a folder.
    std::string name;
    std::string content;
    Kind kind = Kind::file;
};

inline Entry file(std::string name, std::string content) {
    return {std::move(name), std::move(content), Entry::Kind::file};
}
inline Entry folder(std::string name) {
    return {std::move(name), {}, Entry::Kind::folder};
}
// A symbolic link named `name` that points at `target`.
inline Entry symlinkEntry(std::string name, std::string target) {
    return {std::move(name), std::move(target), Entry::Kind::link};
}

// The bytes of an archive holding the entries, in order, under the names exactly as given.
inline std::string zipped(const std::vector<Entry>& entries) {
    auto path = makeTestFolder("archive").appendingPathComponent("archive.zip", false).path();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot make an archive");
    }
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == Entry::Kind::folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The zero leaves ownership of the buffer with the entry. libzip reads it only when
            // the archive is closed, so the entries must stay unchanged until then.
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
        }
        // A negative index means the entry was refused, for example a second file with the same
        // name, since no overwrite flag is passed.
        if (index < 0) {
            throw std::runtime_error(std::string("cannot add an entry: ") + zip_strerror(archive));
        }
        if (entry.kind == Entry::Kind::link) {
            // Unix archives keep the file mode in the upper 16 bits of the external attributes.
            // S_IFLNK | 0777 is 0xA1FF, which shifts to 0xA1FF0000; without it the entry would be
            // an ordinary file containing the target path.
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    }
    // Closing is what writes the archive to disk, so the bytes can be read back only after it
    // succeeds.
    if (zip_close(archive) != 0) {
        throw std::runtime_error("cannot write an archive");
    }
    return Foundation::Data::contentsOf(Foundation::URL::fileURLWithPath(path, false)).toString();
}

inline std::string sha256(const std::string& bytes) {
    return Workspace::sha256Hex(bytes);
}

} // namespace TemplateArchives
