#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// Faults the simulated Mac's disks can be given under a folder, as a person meets them on a real Mac: a volume
// mounted read-only, or one that is full. Every file operation of this layer that changes something below such a
// folder fails with the error the file system would give (`EROFS`; `ENOSPC` for what takes space), whoever the
// process runs as. Set at launch through `environmentVariable` (lines of "read-only:<folder>" or "full:<folder>"),
// or while the program runs through the machine's control socket. Thread-safe; free while no fault is set.
enum class FileFault { readOnly, full };

// What an operation does to the path it names.
enum class FileChange {
    // Makes a file or a folder.
    create,
    // Writes bytes into a file.
    write,
    // Renames over, or into, the path.
    replace,
    // Removes the path.
    remove,
};

class FileFaults {
public:
    static constexpr const char* environmentVariable = "DESKLOOM_MACHINE_FILE_FAULTS";

    // The folder's fault, in place of any it had.
    static void set(const std::string& folder, FileFault fault);
    // One folder's fault, or every fault when none is named.
    static void clear(const std::optional<std::string>& folder = std::nullopt);

    // The error number the change of `path` fails with; 0 when it may go ahead.
    static int errorFor(std::string_view path, FileChange change);
    // For `open(2)` with `flags`: the error number it fails with, 0 when it may go ahead.
    static int errorForOpening(std::string_view path, int flags);
};

// `open(2)` under the faults above: -1 with `errno` set when a fault refuses it.
int openFile(const std::string& path, int flags, int mode = 0);
// `mkdir(2)` under the faults above. A path that is there already answers EEXIST, as the file system does before it
// looks at the volume.
int makeFolder(const std::string& path, int mode);

} // namespace Foundation
