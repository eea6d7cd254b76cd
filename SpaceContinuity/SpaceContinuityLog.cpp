/*
 * Writes the log lines that frame one operation and builds the key=value context text they carry.
 * The frame template calls logStarted first and then exactly one of logCompleted or logEnded, all
 * inside the scope of the task-local identifier. Each writer reads that identifier itself, so the
 * lines of one run can be matched by it.
 */
#include "SpaceContinuity/SpaceContinuityLog.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;

std::optional<std::string> SpaceContinuityLog::currentOperationID() {
    auto identifier = operationID.get();
    return identifier ? std::optional(identifier->uuidString()) : std::nullopt;
}

std::string SpaceContinuityLog::captureDesktopContext(const std::string& spaceUUID) {
    return "spaceUUID=" + spaceUUID;
}

std::string SpaceContinuityLog::captureDesktopsContext(const std::string& displayIdentifier) {
    return "display=" + displayIdentifier;
}

std::string SpaceContinuityLog::restoreDesktopsContext(const std::string& targetDisplayIdentifier,
                                                       std::size_t desktopCount) {
    // Display "A" with 2 desktops gives "targetDisplay=A desktopCount=2".
    return "targetDisplay=" + targetDisplayIdentifier + " desktopCount=" + std::to_string(desktopCount);
}

std::string SpaceContinuityLog::returnDesktopsContext(const std::string& originDisplayIdentifier) {
    return "originDisplay=" + originDisplayIdentifier;
}

void SpaceContinuityLog::logStarted(const std::string& name, const std::string& context) {
    Logger::debug("[SpaceContinuity] operation started", "operationID:", currentOperationID(),
                  "operation:", name, context);
}

void SpaceContinuityLog::logCompleted(const std::string& name, const std::string& context,
                                      Concurrency::Duration elapsed) {
    Logger::debug("[SpaceContinuity] operation completed", "operationID:", currentOperationID(),
                  "operation:", name, "duration:", Concurrency::toSeconds(elapsed), context);
}

// The error must not be null, since it is rethrown here; the frame calls this only after catching
// something.
void SpaceContinuityLog::logEnded(const std::string& name, const std::string& context,
                                  Concurrency::Duration elapsed, std::exception_ptr error) {
    // The task's own state counts as well: an operation that fails with some other error because
    // its task was cancelled is still logged as cancelled.
    bool cancelled = Concurrency::isCancelled();
    try {
        // Rethrowing is how the type held by the pointer is tested; both handlers swallow it, and
        // the frame rethrows the error to its caller afterwards.
        std::rethrow_exception(error);
    } catch (const Concurrency::CancellationError&) {
        cancelled = true;
    } catch (...) {
    }
    auto seconds = Concurrency::toSeconds(elapsed);
    if (cancelled) {
        // Cancellation is logged at debug level, so that only real failures show up as warnings.
        Logger::debug("[SpaceContinuity] operation cancelled", "operationID:", currentOperationID(),
                      "operation:", name, "duration:", seconds, context, "error:", LogItems::error(error));
    } else {
        Logger::warning("[SpaceContinuity] operation failed", "operationID:", currentOperationID(),
                        "operation:", name, "duration:", seconds, context, "error:", LogItems::error(error));
    }
}

} // namespace SpaceContinuity
