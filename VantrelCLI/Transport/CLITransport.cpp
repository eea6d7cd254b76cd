#include "VantrelCLI/Transport/CLITransport.hpp"

namespace VantrelCLI {

CLIError CLITransport::unavailable() {
    return CLIError("app_not_running", "Vantrel is not running or its CLI listener is unavailable.");
}

CLIError CLITransport::disconnected() {
    return CLIError("disconnected", "The CLI connection closed.");
}

CLIError CLITransport::messageTooLarge() {
    return CLIError("invalid_request", "The CLI message exceeds 8 MiB.");
}

CLIError CLITransport::invalidSocketPath() {
    return CLIError("invalid_socket_path",
                    "The CLI socket requires a private, current-user-owned directory and "
                    "an absolute path shorter than 104 bytes.");
}

CLIError CLITransport::alreadyListening() {
    return CLIError("already_listening", "Another Vantrel CLI listener already owns this socket.");
}

CLIError CLITransport::invalidMessage() {
    return CLIError("invalid_request", "Invalid CLI message.");
}

CLIError CLITransport::timeout() {
    return CLIError("timeout",
                    "Vantrel did not respond before the timeout; an accepted mutation may still complete.");
}

} // namespace VantrelCLI
