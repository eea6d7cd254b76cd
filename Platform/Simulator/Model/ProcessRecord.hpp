#pragma once

#include "Platform/Simulator/Model/Identifiers.hpp"
#include "Platform/Simulator/Model/Window.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Simulator {

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

// One running process. A pid may later name another process; the start time tells them apart.
struct ProcessRecord {
    PID pid = 0;
    Microseconds startTime = 0;
    PID parent = 1;
    std::uint32_t uid = 501;
    // The kernel's short name.
    std::string name;
    std::string executablePath;
    // Application facts, for processes that are applications.
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> bundlePath;
    std::optional<std::string> localizedName;
    ActivationPolicy activationPolicy = ActivationPolicy::prohibited;
    bool isApplication = false;
    bool hidden = false;
    bool finishedLaunching = true;
    // The process's window-server connection; 0 before it has one.
    ConnectionID connection = 0;
    // Behaviours a test gives it.
    bool refusesTerminate = false;
    bool ignoresHide = false;
};

// A process to start at once.
struct ProcessSpec {
    std::string name;
    std::string executablePath;
    PID parent = 1;
    std::uint32_t uid = 501;
    // A pid of its own (a reused pid, say); it must be free.
    std::optional<PID> pid;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> bundlePath;
    std::optional<std::string> localizedName;
    ActivationPolicy activationPolicy = ActivationPolicy::prohibited;
    bool isApplication = false;
    bool connectToWindowServer = false;
};

// An application installed as a bundle folder under the machine's applications root.
struct ApplicationSpec {
    // Empty: the bundle has no identifier.
    std::string bundleIdentifier;
    std::string name;
    // Empty: the name.
    std::string executableName;
    std::optional<std::string> category;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    double launchDuration = 0.5;
    // Windows it opens when it launches.
    std::vector<WindowSpec> windows;
    // The window its New Window command opens; nothing when it has no such command.
    std::optional<WindowSpec> newWindow;
    // Where it lives below the root: "Applications" unless said otherwise.
    std::string folder = "Applications";
};

} // namespace Simulator
