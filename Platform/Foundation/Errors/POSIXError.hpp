#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace Foundation {

// A failure named by a POSIX error code (ETIMEDOUT, say), with an empty user-info dictionary.
class POSIXError : public Error {
public:
    explicit POSIXError(int code)
        : Error("The operation couldn’t be completed. (POSIX error " + std::to_string(code) + " - " +
                std::strerror(code) + ")"),
          code_(code) {}

    int code() const noexcept { return code_; }
    friend bool operator==(const POSIXError& a, const POSIXError& b) { return a.code_ == b.code_; }

private:
    int code_;
};

} // namespace Foundation
