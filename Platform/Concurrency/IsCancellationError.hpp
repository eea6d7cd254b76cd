#pragma once

#include "Platform/Concurrency/CancellationError.hpp"

#include <exception>

namespace Concurrency {

// Whether a captured failure is a cancellation rather than an error to report.
inline bool isCancellationError(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Concurrency
