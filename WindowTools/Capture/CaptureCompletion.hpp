#pragma once

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/ScreenCaptureKit/SCStreamError.hpp"

#include <optional>
#include <utility>

namespace WindowTools {

// A capture-service completion that resumes `continuation`: the error is thrown, and an answer that carries
// neither a value nor an error counts as the service failing, so nothing empty is taken for a result.
template <class T> auto resumingCapture(Concurrency::CheckedContinuation<T> continuation) {
    return [continuation](T value, std::optional<SCStreamError> error) {
        if (error) {
            continuation.resumeThrowing(*error);
        } else if (!value) {
            continuation.resumeThrowing(SCStreamError(SCStreamErrorCode::internalError));
        } else {
            continuation.resume(std::move(value));
        }
    };
}

} // namespace WindowTools
