/*
 * Builds the error for a failed request. The code is turned into an English sentence, its number
 * is added in brackets and the whole becomes the base class's text, while the code and the URL are
 * kept beside it for callers that need to branch on them.
 */
#include "Platform/Foundation/Networking/URLError.hpp"

#include <string>

namespace Foundation {
namespace {

std::string describe(URLError::Code code) {
    switch (code) {
    case URLError::Code::cancelled:
        return "The request was cancelled.";
    case URLError::Code::badURL:
        return "The URL is not valid.";
    case URLError::Code::timedOut:
        return "The request timed out.";
    case URLError::Code::unsupportedURL:
        return "The URL's scheme is not supported.";
    case URLError::Code::cannotFindHost:
        return "No server with the given host name was found.";
    case URLError::Code::cannotConnectToHost:
        return "The server could not be reached.";
    case URLError::Code::networkConnectionLost:
        return "The network connection was lost.";
    case URLError::Code::httpTooManyRedirects:
        return "The server redirected the request too many times.";
    case URLError::Code::badServerResponse:
        return "The server's answer could not be read.";
    case URLError::Code::dataLengthExceedsMaximum:
        return "The server's answer is larger than allowed.";
    case URLError::Code::secureConnectionFailed:
        return "A secure connection to the server could not be made.";
    case URLError::Code::serverCertificateUntrusted:
        return "The server's certificate is not trusted.";
    case URLError::Code::cannotCreateFile:
        return "The download file could not be created.";
    case URLError::Code::cannotWriteToFile:
        return "The download file could not be written.";
    // With no default case, a compiler can warn when a new code lacks a sentence. This code, like
    // a number outside the enumeration, gets the general text below.
    case URLError::Code::unknown:
        break;
    }
    return "The request failed.";
}

} // namespace

// The base class is initialized before the members, so the text is made from the parameter and not
// from the member, which has no value yet. A timeout reads "The request timed out. (-1001)".
URLError::URLError(Code code, std::optional<URL> failingURL)
    : Error(describe(code) + " (" + std::to_string(static_cast<int>(code)) + ")"), code_(code),
      failingURL_(std::move(failingURL)) {
}

} // namespace Foundation
