/*
 * Gives each stream error code a readable message and builds the error from it.
 */
#include "Platform/ScreenCaptureKit/SCStreamError.hpp"

#include <string>

namespace {

std::string describe(SCStreamErrorCode code) {
    // Stays empty for a value outside the enum, which a cast from a number can produce; the code
    // is still printed.
    std::string text;
    switch (code) {
    case SCStreamErrorCode::userDeclined:
        text = "Screen capture is not allowed for this application";
        break;
    case SCStreamErrorCode::failedToStart:
        text = "The stream failed to start";
        break;
    case SCStreamErrorCode::internalError:
        text = "The capture service failed";
        break;
    case SCStreamErrorCode::invalidParameter:
        text = "An invalid parameter was given to the capture service";
        break;
    case SCStreamErrorCode::noCaptureSource:
        text = "No capture source was found";
        break;
    }
    // For internalError the text ends in: Code=-3811 "The capture service failed".
    return "Error Domain=" + std::string(SCStreamErrorDomain) + " Code=" +
           std::to_string(static_cast<std::int64_t>(code)) + " \"" + text + "\"";
}

} // namespace

SCStreamError::SCStreamError(SCStreamErrorCode code) : Foundation::Error(describe(code)), code_(code) {}
