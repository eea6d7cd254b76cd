#pragma once

#include <exception>
#include <string>

namespace Foundation {

// The base of every failure the system throws: one user-facing description, fixed when the error is made.
class Error : public std::exception {
public:
    explicit Error(std::string description) : description_(std::move(description)) {}

    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

} // namespace Foundation
