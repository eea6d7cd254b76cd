#pragma once

#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// Compares header names without regard to case, as HTTP does.
struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

using HTTPHeaderFields = std::map<std::string, std::string, CaseInsensitiveLess>;

// The value of a header field, whatever the case of its name.
std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view field);

// One HTTP request: its URL, method, headers and body, and how long it may go without hearing from the
// server.
struct URLRequest {
    enum class CachePolicy {
        useProtocolCachePolicy,
        reloadIgnoringLocalCacheData,
        returnCacheDataElseLoad,
        returnCacheDataDontLoad,
    };

    explicit URLRequest(URL url, CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = 60)
        : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

    URL url;
    // Recorded only: the loader keeps no cache, so every policy loads from the server.
    CachePolicy cachePolicy;
    // Seconds without any data from the server before the request fails with `URLError::Code::timedOut`.
    double timeoutInterval;
    std::string httpMethod = "GET";
    HTTPHeaderFields allHTTPHeaderFields;
    std::optional<Data> httpBody;

    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    void setValue(std::string value, std::string_view field) {
        allHTTPHeaderFields[std::string(field)] = std::move(value);
    }
};

} // namespace Foundation
