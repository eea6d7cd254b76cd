#pragma once

#include "Platform/Foundation/Networking/URLRequest.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// What a server answered, apart from the body.
class URLResponse {
public:
    URLResponse(URL url, std::int64_t expectedContentLength)
        : url_(std::move(url)), expectedContentLength_(expectedContentLength) {}
    virtual ~URLResponse() = default;

    const URL& url() const { return url_; }
    // The announced length of the body; -1 when the server did not announce one.
    std::int64_t expectedContentLength() const { return expectedContentLength_; }

private:
    URL url_;
    std::int64_t expectedContentLength_;
};

// The answer of an HTTP or HTTPS server.
class HTTPURLResponse : public URLResponse {
public:
    HTTPURLResponse(URL url, int statusCode, HTTPHeaderFields headerFields,
                    std::int64_t expectedContentLength)
        : URLResponse(std::move(url), expectedContentLength), statusCode_(statusCode),
          allHeaderFields_(std::move(headerFields)) {}

    int statusCode() const { return statusCode_; }
    const HTTPHeaderFields& allHeaderFields() const { return allHeaderFields_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;

private:
    int statusCode_;
    HTTPHeaderFields allHeaderFields_;
};

} // namespace Foundation
