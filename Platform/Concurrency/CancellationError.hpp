#pragma once

#include <stdexcept>

namespace Concurrency {

// Thrown by cancellation checks and cancelled waits. Distinct from any error case named "cancelled".
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "CancellationError()"; }
};

} // namespace Concurrency
