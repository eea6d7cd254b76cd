#pragma once

#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <memory>
#include <string_view>

namespace Foundation {

// A shared reference to an open descriptor: copies refer to the same one, which closes when the last copy
// goes or when `close()` is called. Failures throw `CocoaError`.
class FileHandle {
public:
    // Stands for /dev/null; a child process gets its own fresh descriptor for it.
    static FileHandle nullDevice();
    static FileHandle forReading(const URL& url);
    // An existing file, opened for writing at its start without truncation.
    static FileHandle forWriting(const URL& url);
    // Takes ownership of `fd`.
    explicit FileHandle(int fd);

    // -1 once closed. The null device opens /dev/null on first use.
    int fileDescriptor() const;
    bool isNullDevice() const;

    // Blocks until end of file (for a pipe: until every writer has closed it).
    Data readDataToEndOfFile() const;
    // One read of what is there now; empty at end of file.
    Data availableData() const;
    void write(std::string_view bytes) const;
    void write(const Data& data) const { write(data.view()); }
    void synchronize() const;
    void close() const;

    friend bool operator==(const FileHandle& a, const FileHandle& b) { return a.shared_ == b.shared_; }

private:
    struct Shared;
    explicit FileHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

} // namespace Foundation
