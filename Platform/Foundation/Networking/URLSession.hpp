#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Networking/URLError.hpp"
#include "Platform/Foundation/Networking/URLRequest.hpp"
#include "Platform/Foundation/Networking/URLResponse.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace Foundation {

// What a caller decides about one task while it runs.
struct URLSessionTaskDelegate {
    // Asked before each redirect is followed, with the redirect response and the request that would follow
    // it; returns the request to send, or nothing to stop there and hand back the redirect response itself.
    // Without it, redirects are followed except from HTTPS to plain HTTP.
    std::function<std::optional<URLRequest>(const HTTPURLResponse& response, URLRequest newRequest)>
        willPerformHTTPRedirection;
    // The most body bytes the task takes; a body that grows past it ends the transfer at once with
    // `URLError::Code::dataLengthExceedsMaximum`.
    std::optional<std::uint64_t> maximumContentLength;
};

// The URL loader: HTTP and HTTPS over the system's transfer library, one background thread for all transfers.
// Server certificates are always verified. A request's time-out counts on the runtime's continuous clock from
// the last data received. Redirects are followed by the loader itself (at most 16), so a delegate sees each
// one. A cancelled task ends its transfer and throws `Concurrency::CancellationError`; other failures throw
// `URLError`. HTTP status codes are not failures: the caller reads them from the response.
//
// While a transfer works it counts as activity of the runtime, except while its request is out and it waits
// for the server's first byte: a server that never answers then lets virtual time reach the time-out.
class URLSession {
public:
    using DataResult = std::pair<Data, std::shared_ptr<URLResponse>>;
    using DownloadResult = std::pair<URL, std::shared_ptr<URLResponse>>;

    static URLSession& shared();

    Concurrency::Task<DataResult> data(URLRequest request,
                                       std::shared_ptr<const URLSessionTaskDelegate> delegate = nullptr);
    // The body goes to a new owner-only file in the temporary folder, which the caller moves or removes; the
    // file is removed when the task fails.
    Concurrency::Task<DownloadResult>
    download(URLRequest request, std::shared_ptr<const URLSessionTaskDelegate> delegate = nullptr);

    // Trusts one more certificate (PEM text) as a root for every later connection of the process, beside the
    // system's roots: tests trust the servers they run this way. Throws `URLError::Code::unknown` for text
    // that holds no certificate.
    static void addTrustedCertificate(std::string_view pem);

private:
    URLSession() = default;
};

} // namespace Foundation
