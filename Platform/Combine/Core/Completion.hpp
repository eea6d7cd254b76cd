#pragma once

#include <exception>

namespace Combine {

// How a stream ended: finished normally, or failed with the error it carries.
struct Completion {
    std::exception_ptr error;

    static Completion finished() { return {}; }
    static Completion failure(std::exception_ptr error) { return Completion{std::move(error)}; }

    bool isFinished() const { return error == nullptr; }
};

} // namespace Combine
