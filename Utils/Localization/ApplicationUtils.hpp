#pragma once

#include "Platform/Foundation/Processes/Process.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Utils::ApplicationUtils {

// The restart shell's script: waits, checking every 0.1 s, until process `processIdentifier` has ended, then
// opens the bundle named by its first argument. The path is never part of the script's text, so no path can
// change what the shell runs.
std::string restartScript(int processIdentifier);

// Starts "/bin/sh" with the restart script for `bundlePath` once `processIdentifier` has ended, without
// waiting for it; its standard streams are this process's. Throws the launch failure.
std::shared_ptr<Foundation::Process> launchRestartShell(const std::string& bundlePath, int processIdentifier);

// Restarts the application in place: starts the waiting shell for the main bundle and this process, then
// calls `requestTermination` (the application's normal termination). When the shell cannot be started, logs
// the failure, keeps running and answers the failure's description, for the caller to tell the person.
std::optional<std::string> restartApplication(const std::function<void()>& requestTermination);

} // namespace Utils::ApplicationUtils
