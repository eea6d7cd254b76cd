#pragma once

#include "VantrelCLI/Reply/CLIResponse.hpp"
#include "VantrelCLI/Request/CLIRequest.hpp"

#include "Platform/Concurrency/AsyncStream.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace VantrelCLI {

// The responses to one request, in order: one, or for "watch" as many as the server streams. It ends
// normally or by throwing the error that ended the request; an unbounded buffer keeps what arrives before it
// is asked for. Dropping it, or cancelling the task that waits on it, ends the request.
class CLIResponseStream {
public:
    using Element = std::variant<CLIResponse, std::exception_ptr>;

    explicit CLIResponseStream(Concurrency::AsyncStream<Element> elements) : elements_(std::move(elements)) {}

    // The next response; none once the stream has ended normally (or its waiting task was cancelled).
    // Throws the error that ended it.
    Concurrency::Task<std::optional<CLIResponse>> next();

private:
    Concurrency::AsyncStream<Element> elements_;
};

// The requesting side of the command protocol: one connection per request, any number in flight. Before it
// connects it checks, without following links, that the socket's folder is a directory of the effective user
// with no permission for group or others and that the socket is a socket of that user; once connected, that
// the process at the other end runs as that user. Anything else fails the request with
// "invalid_socket_path" before a byte is sent; a folder or socket that is not there fails it with
// "app_not_running". A reply that carries an error is delivered, not thrown.
class VantrelCLIClient {
public:
    static std::shared_ptr<VantrelCLIClient> make();

    // Starts the request and returns its responses at once; on the main actor only. `timeout` (seconds)
    // bounds the wait for the first valid response, from now.
    CLIResponseStream stream(CLIRequest request, std::string socketPath, double timeout);
    // The first response (moving to the main actor first); then the request ends. Throws what ends the
    // stream, and "disconnected" when it ends without a response.
    Concurrency::Task<CLIResponse> send(CLIRequest request, std::string socketPath, double timeout);

private:
    VantrelCLIClient() = default;
};

} // namespace VantrelCLI
