#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <string>

namespace Foundation {

// A value that has no coded form (a non-finite number, text that is not UTF-8).
class EncodingError : public Error {
public:
    explicit EncodingError(std::string debugDescription)
        : Error("The data couldn't be written because it isn't in the correct format. " + debugDescription),
          debugDescription_(std::move(debugDescription)) {}

    const std::string& debugDescription() const noexcept { return debugDescription_; }

private:
    std::string debugDescription_;
};

} // namespace Foundation
