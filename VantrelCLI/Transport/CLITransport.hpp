#pragma once

#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIJSON.hpp"

#include <string>

namespace VantrelCLI {

// The command protocol's side of the shared framing and socket lease: its errors, and bodies written with
// sorted keys, compactly, dates in ISO 8601.
struct CLITransport {
    using Error = CLIError;

    // "app_not_running": nobody serves the socket, or the connection ended before it was ever made.
    static CLIError unavailable();
    // "disconnected": the connection closed after it was made.
    static CLIError disconnected();
    // "invalid_request": a body of 0 bytes or more than 8 MiB, received or about to be sent.
    static CLIError messageTooLarge();
    static CLIError invalidSocketPath();
    static CLIError alreadyListening();
    // "invalid_request": a message that is not what its side expects.
    static CLIError invalidMessage();
    // "timeout": no answer in time; said to the client and, by the server, to a connection it gives up on.
    static CLIError timeout();

    template <class Message> static std::string encode(const Message& message) {
        return CLIJSON::encodeMessage(message);
    }

    static constexpr const char* queueLabel = "VantrelIPC.connection";
};

} // namespace VantrelCLI
