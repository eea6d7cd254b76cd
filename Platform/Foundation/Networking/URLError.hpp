/*
 * Declares the error for a failed URL request, which pairs a numeric code with the URL concerned,
 * if one was given.
 */
#pragma once

#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <optional>

namespace Foundation {

// A request that did not get its answer, with the platform's error codes.
class URLError : public Error {
public:
    // The numbers match Foundation's NSURLError constants and also appear in the error's text, so
    // changing one changes both.
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        badServerResponse = -1011,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
        cannotCreateFile = -3000,
        cannotWriteToFile = -3003,
    };

    explicit URLError(Code code, std::optional<URL> failingURL = std::nullopt);

    Code code() const noexcept { return code_; }
    // The reference points into this error, so copy the URL if it must outlive it.
    const std::optional<URL>& failingURL() const noexcept { return failingURL_; }

private:
    Code code_;
    std::optional<URL> failingURL_;
};

} // namespace Foundation
