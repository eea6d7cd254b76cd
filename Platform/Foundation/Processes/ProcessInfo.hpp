#pragma once

#include <compare>
#include <map>
#include <mutex>
#include <string>

namespace Foundation {

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;

    friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

// Facts about this process and the (simulated) operating system.
class ProcessInfo {
public:
    static ProcessInfo& processInfo();

    int processIdentifier() const;
    std::string hostName() const;
    std::string processName() const;
    // Read at each call, so later changes to the environment show.
    std::map<std::string, std::string> environment() const;

    // The macOS version the product believes it runs on: 15.0.0 unless the simulated Mac or a test sets
    // another, so that branches on the version can be exercised.
    OperatingSystemVersion operatingSystemVersion() const;
    std::string operatingSystemBuild() const;
    void setOperatingSystemVersion(OperatingSystemVersion version, std::string build);
    bool isOperatingSystemAtLeast(OperatingSystemVersion version) const;
    // "Version 15.0 (Build 24A335)"; the patch appears when it is not 0.
    std::string operatingSystemVersionString() const;

    // Seconds on the continuous clock (virtual in tests).
    double systemUptime() const;

private:
    ProcessInfo() = default;

    mutable std::mutex mutex_;
    OperatingSystemVersion version_{15, 0, 0};
    std::string build_ = "24A335";
};

} // namespace Foundation
