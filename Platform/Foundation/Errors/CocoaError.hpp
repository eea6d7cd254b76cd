#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <optional>
#include <string>

namespace Foundation {

// A file or process failure, with the platform's error codes. `underlyingErrno` keeps the system's reason.
class CocoaError : public Error {
public:
    enum class Code {
        fileNoSuchFile = 4,
        fileLocking = 255,
        fileReadUnknown = 256,
        fileReadNoPermission = 257,
        fileReadInvalidFileName = 258,
        fileReadCorruptFile = 259,
        fileReadNoSuchFile = 260,
        fileReadInapplicableStringEncoding = 261,
        fileWriteUnknown = 512,
        fileWriteNoPermission = 513,
        fileWriteInvalidFileName = 514,
        fileWriteFileExists = 516,
        fileWriteOutOfSpace = 640,
        fileWriteVolumeReadOnly = 642,
        executableNotLoadable = 3584,
    };

    explicit CocoaError(Code code, std::optional<std::string> path = std::nullopt, int underlyingErrno = 0);

    // The code that best describes a failed system call on `path`; `writing` picks the write-side codes.
    static CocoaError fromErrno(int error, std::optional<std::string> path, bool writing);

    Code code() const noexcept { return code_; }
    const std::optional<std::string>& path() const noexcept { return path_; }
    int underlyingErrno() const noexcept { return underlyingErrno_; }

private:
    Code code_;
    std::optional<std::string> path_;
    int underlyingErrno_;
};

} // namespace Foundation
