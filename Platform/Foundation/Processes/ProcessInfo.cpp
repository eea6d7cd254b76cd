/*
 * Reports facts about the running process and about a simulated operating system. The process
 * getters ask the system at each call and hold no state, so they need no lock. The version getters
 * read one stored version and build pair, guarded by a mutex because a setter can replace both at
 * any time.
 */
#include "Platform/Foundation/Processes/ProcessInfo.hpp"

#include "Platform/Concurrency/Clock.hpp"

#include <cerrno>
#include <climits>
#include <unistd.h>

extern char** environ;

namespace Foundation {

ProcessInfo& ProcessInfo::processInfo() {
    // Allocated once and never deleted, so code that runs during static destruction can still use
    // it.
    static ProcessInfo* info = new ProcessInfo();
    return *info;
}

int ProcessInfo::processIdentifier() const {
    return static_cast<int>(::getpid());
}

std::string ProcessInfo::hostName() const {
    // The buffer is zeroed and its last byte is kept from `gethostname`, so a name cut to fit
    // still ends in a null.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

std::string ProcessInfo::processName() const {
    return program_invocation_short_name;
}

std::map<std::string, std::string> ProcessInfo::environment() const {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        // Splits at the first equals sign: "A=b=c" gives the name "A" and the value "b=c". An
        // entry without one is skipped, and `emplace` keeps the first of two entries with the same
        // name.
        auto equals = text.find('=');
        if (equals != std::string::npos) {
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return variables;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
    std::lock_guard lock(mutex_);
    return version_;
}

std::string ProcessInfo::operatingSystemBuild() const {
    std::lock_guard lock(mutex_);
    return build_;
}

void ProcessInfo::setOperatingSystemVersion(OperatingSystemVersion version, std::string build) {
    std::lock_guard lock(mutex_);
    version_ = version;
    build_ = std::move(build);
}

bool ProcessInfo::isOperatingSystemAtLeast(OperatingSystemVersion version) const {
    // Compares major, then minor, then patch, so 15.0.0 counts as at least 14.6.1. The getter
    // takes the lock, which is not recursive, so this must not be called with `mutex_` held.
    return operatingSystemVersion() >= version;
}

std::string ProcessInfo::operatingSystemVersionString() const {
    std::lock_guard lock(mutex_);
    std::string text =
        "Version " + std::to_string(version_.majorVersion) + "." + std::to_string(version_.minorVersion);
    if (version_.patchVersion != 0) {
        text += "." + std::to_string(version_.patchVersion);
    }
    return text + " (Build " + build_ + ")";
}

double ProcessInfo::systemUptime() const {
    return Concurrency::toSeconds(Concurrency::ContinuousClock::now().sinceOrigin);
}

} // namespace Foundation
