#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <cstdint>

inline constexpr const char* SCStreamErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";

enum class SCStreamErrorCode : std::int64_t {
    userDeclined = -3801,
    failedToStart = -3802,
    internalError = -3811,
    invalidParameter = -3812,
    noCaptureSource = -3815,
};

// A failure of the capture service, with its code in the stream-error domain.
class SCStreamError : public Foundation::Error {
public:
    explicit SCStreamError(SCStreamErrorCode code);

    SCStreamErrorCode code() const noexcept { return code_; }

private:
    SCStreamErrorCode code_;
};
