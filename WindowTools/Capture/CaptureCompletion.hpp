#pragma once

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/ScreenCaptureKit/SCStreamError.hpp"

#include <optional>
#include <utility>

namespace WindowTools {

// A capture-service completion that resumes `continuation`: the error is thrown, and an answer that carries
// neither a value nor an error counts as the service failing, so nothing empty is taken for a result. With
// `inPassing`, a value is taken on the answering thread when the task's actor is idle (see
// `CheckedContinuation::resumeInPassing`): only for a task whose work after the answer is short and never blocks.
template <class T> auto resumingCapture(Concurrency::CheckedContinuation<T> continuation, bool inPassing = false) {
    return [continuation, inPassing](T value, std::optional<SCStreamError> error) {
        if (error) {
            continuation.resumeThrowing(*error);
        } else if (!value) {
            continuation.resumeThrowing(SCStreamError(SCStreamErrorCode::internalError));
        } else if (inPassing) {
            continuation.resumeInPassing(std::move(value));
        } else {
            continuation.resume(std::move(value));
        }
    };
}

} // namespace WindowTools
