/*
 * Remembers the messages already logged in one mutex-guarded set shared by the whole process, so
 * that a repeated fault reaches the logger once.
 */
#include "BorderBeamKit/Support/BeamFaultLog.hpp"

#include "CoreSupport/Logging/Logger.hpp"

#include <mutex>
#include <set>

namespace BorderBeamKit {

namespace {

struct LoggedFaults {
    std::mutex mutex;
    std::set<std::string, std::less<>> messages;
};

LoggedFaults& loggedFaults() {
    static LoggedFaults faults;
    return faults;
}

} // namespace

void logBeamFaultOnce(const std::string& message) {
    auto& faults = loggedFaults();
    {
        // The lock covers only the insert, which reports false for a known message; logging
        // happens after it is released.
        std::lock_guard lock(faults.mutex);
        if (!faults.messages.insert(message).second) {
            return;
        }
    }
    CoreSupport::Logger::error(message);
}

void resetBeamFaultLogForTesting() {
    auto& faults = loggedFaults();
    std::lock_guard lock(faults.mutex);
    faults.messages.clear();
}

} // namespace BorderBeamKit
