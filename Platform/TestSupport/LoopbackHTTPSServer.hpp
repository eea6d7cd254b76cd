#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An HTTPS server on 127.0.0.1 for tests, with a certificate made when it starts (valid for 127.0.0.1 and
// localhost; trust it with `Foundation::URLSession::addTrustedCertificate(server.certificatePEM())`). Each
// connection is served on a thread of its own, one request per connection.
//
// It holds the runtime busy from accepting a connection until the client has closed it, so a client that
// waits for an answer never sees virtual time move meanwhile, except while a `stalled` response keeps the
// client waiting on purpose.
class LoopbackHTTPSServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;
        // The body of a request that announced its length (at most 1 MiB).
        std::string body;
    };

    struct Response {
        enum class Kind {
            complete,
            // A chunked body of `streamLength` bytes, sent until the client goes away.
            streaming,
            // No answer until the client gives up.
            stalled,
            // The connection is closed without an answer.
            dropped,
        };
        Kind kind = Kind::complete;
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::uint64_t streamLength = 0;

        static Response ok(std::string body, std::string contentType = "application/octet-stream");
        static Response withStatus(int status, std::string body = {});
        static Response redirect(int status, std::string location);
        static Response streaming(std::uint64_t length);
        static Response stalled();
        static Response dropped();
    };

    using Handler = std::function<Response(const Request&)>;

    LoopbackHTTPSServer();
    ~LoopbackHTTPSServer();
    LoopbackHTTPSServer(const LoopbackHTTPSServer&) = delete;
    LoopbackHTTPSServer& operator=(const LoopbackHTTPSServer&) = delete;

    // Answers requests for `path` (the target without its query); other paths get 404.
    void route(std::string path, Handler handler);
    void route(std::string path, Response response);

    int port() const;
    // "127.0.0.1:<port>".
    std::string host() const;
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path) const;
    const std::string& certificatePEM() const;

    // Requests received so far, in order.
    std::vector<Request> requests() const;
    std::size_t requestCount(std::string_view path) const;
    // Body bytes written by streaming responses so far.
    std::uint64_t bytesStreamed() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
