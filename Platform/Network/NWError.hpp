#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

// A failure of a connection or listener. Only the POSIX domain occurs over local sockets; its code is the
// system's `errno` value.
class NWError : public Foundation::Error {
public:
    enum class Domain { posix };

    static NWError posix(int code);

    Domain domain() const noexcept { return domain_; }
    int errorCode() const noexcept { return code_; }

    friend bool operator==(const NWError& a, const NWError& b) noexcept {
        return a.domain_ == b.domain_ && a.code_ == b.code_;
    }

private:
    NWError(Domain domain, int code, std::string description)
        : Foundation::Error(std::move(description)), domain_(domain), code_(code) {}

    Domain domain_;
    int code_;
};
