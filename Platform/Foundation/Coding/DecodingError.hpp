/*
 * Pairs the message held by the base class with the kind, detail and path behind it, so a handler
 * can tell a missing value from a malformed one without parsing text.
 */
#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <string>
#include <vector>

namespace Foundation {

// A value that could not be read from its coded form.
class DecodingError : public Error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, std::string debugDescription, std::vector<std::string> codingPath = {});

    Kind kind() const noexcept { return kind_; }
    const std::string& debugDescription() const noexcept { return debugDescription_; }
    const std::vector<std::string>& codingPath() const noexcept { return codingPath_; }

private:
    Kind kind_;
    std::string debugDescription_;
    // Empty when the thrower names no place; the message then has no "(at ...)" part.
    std::vector<std::string> codingPath_;
};

} // namespace Foundation
