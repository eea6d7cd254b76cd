/*
 * Supplies the process-wide queue and the timeout error for window-server reads; the error is made
 * and recognised here by the same code, ETIMEDOUT.
 */
#include "Workspace/Capture/WorkspaceWindowServer.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Errors/POSIXError.hpp"

#include <cerrno>

namespace Workspace::WorkspaceWindowServer {

// The first call creates the queue, even when several threads race; later calls return the same
// one.
Foundation::DispatchQueue& queue() {
    // Never destroyed: a body may still run while the process exits.
    static auto* made =
        new Foundation::DispatchQueue(queueLabel, Foundation::QualityOfService::userInitiated);
    return *made;
}

namespace detail {

std::exception_ptr timeoutError() {
    return std::make_exception_ptr(Foundation::POSIXError(ETIMEDOUT));
}

// The pointer must not be null: rethrowing, the only way to see the error's type, would be
// undefined.
bool isTimeout(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Foundation::POSIXError& posix) {
        // Another POSIX code, such as EPERM, gives false.
        return posix.code() == ETIMEDOUT;
    } catch (...) {
        return false;
    }
}

void logTimeout(const char* operation) {
    CoreSupport::Logger::warning("Workspace WindowServer read timed out", "operation:", operation);
}

} // namespace detail

} // namespace Workspace::WorkspaceWindowServer
