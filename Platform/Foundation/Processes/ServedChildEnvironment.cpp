/*
 * Keeps one process-wide record of what child processes get while a machine serves, and works out
 * a child's environment and program path from it. Setting and clearing go through a mutex-guarded
 * slot with a running token. The two lookup functions take their own copy of the record first, so
 * they work without the lock and a change made meanwhile does not affect them.
 */
#include "Platform/Foundation/Processes/ServedChildEnvironment.hpp"

#include <mutex>

#include <unistd.h>

namespace Foundation {
namespace {

struct ServedChildEnvironmentSlot {
    std::mutex mutex;
    std::optional<ServedChildEnvironment> environment;
    std::uint64_t token = 0;
};

ServedChildEnvironmentSlot& servedChildEnvironmentSlot() {
    static ServedChildEnvironmentSlot slot;
    return slot;
}

// What a login shell on a Mac starts from when the caller gave no search path.
constexpr const char* defaultChildSearchPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

} // namespace

std::uint64_t setServedChildEnvironment(ServedChildEnvironment environment) {
    auto& slot = servedChildEnvironmentSlot();
    std::lock_guard lock(slot.mutex);
    slot.environment = std::move(environment);
    // Each call makes a new token current, which turns every earlier token stale: after calls
    // returning 1 and 2, clearing with 1 leaves the second environment in place.
    return ++slot.token;
}

void clearServedChildEnvironment(std::uint64_t token) {
    auto& slot = servedChildEnvironmentSlot();
    std::lock_guard lock(slot.mutex);
    if (slot.token == token) {
        slot.environment.reset();
    }
}

std::optional<ServedChildEnvironment> servedChildEnvironment() {
    auto& slot = servedChildEnvironmentSlot();
    std::lock_guard lock(slot.mutex);
    return slot.environment;
}

std::optional<std::vector<std::string>> childEnvironmentEntries(
    const std::optional<std::map<std::string, std::string>>& given) {
    auto served = servedChildEnvironment();
    if (!served) {
        if (!given) {
            // Distinct from an empty list: nothing means inherit, while an empty `given` map
            // yields an empty list and so a child without variables.
            return std::nullopt;
        }
        std::vector<std::string> entries;
        for (const auto& [name, value] : *given) {
            entries.push_back(name + "=" + value);
        }
        return entries;
    }
    std::map<std::string, std::string> variables;
    if (given) {
        variables = *given;
    } else {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            std::string text(*entry);
            auto equals = text.find('=');
            if (equals != std::string::npos) {
                variables.emplace(text.substr(0, equals), text.substr(equals + 1));
            }
        }
    }
    auto path = variables.find("PATH");
    // An empty search path is treated like a missing one. With the tool folder "/t", a PATH of
    // "/opt/bin" becomes "/t:/opt/bin", and an empty one becomes "/t:" followed by the default
    // path.
    std::string rest = path != variables.end() && !path->second.empty() ? path->second : defaultChildSearchPath;
    variables["PATH"] = served->toolFolder + ":" + rest;
    // Applied last, so a served variable replaces a caller's variable of the same name, even the
    // PATH built just above.
    for (const auto& [name, value] : served->variables) {
        variables[name] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::string servedExecutablePath(const std::string& path) {
    if (auto served = servedChildEnvironment()) {
        // The match is on the exact string; another spelling of the same location is returned
        // unchanged.
        if (auto found = served->toolLocations.find(path); found != served->toolLocations.end()) {
            return found->second;
        }
    }
    return path;
}

} // namespace Foundation
