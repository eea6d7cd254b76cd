#pragma once

#include "Platform/Foundation/Processes/FileHandle.hpp"

namespace Foundation {

// A one-way channel: two handles on a fresh pipe, both close-on-exec. Copies share the same pipe. A process
// that is given a pipe closes its own copy of the child's end once the child has started, so reading reaches
// end of file when the child is done.
class Pipe {
public:
    // Throws `CocoaError` when the system has no descriptors left.
    Pipe();

    const FileHandle& fileHandleForReading() const { return reading_; }
    const FileHandle& fileHandleForWriting() const { return writing_; }

    friend bool operator==(const Pipe&, const Pipe&) = default;

private:
    Pipe(FileHandle reading, FileHandle writing)
        : reading_(std::move(reading)), writing_(std::move(writing)) {}
    static Pipe open();

    FileHandle reading_;
    FileHandle writing_;
};

} // namespace Foundation
