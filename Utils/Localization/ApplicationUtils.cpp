#include "Utils/Localization/ApplicationUtils.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"

namespace Utils::ApplicationUtils {

std::string restartScript(int processIdentifier) {
    return "while kill -0 " + std::to_string(processIdentifier) +
           " 2>/dev/null; do\n    sleep 0.1\ndone\nopen \"$1\"";
}

std::shared_ptr<Foundation::Process> launchRestartShell(const std::string& bundlePath,
                                                        int processIdentifier) {
    auto shell = Foundation::Process::make();
    shell->executableURL = Foundation::URL::fileURLWithPath("/bin/sh", false);
    // The path goes in as "$1" ("sh" is the script's "$0").
    shell->arguments = {"-c", restartScript(processIdentifier), "sh", bundlePath};
    shell->run();
    return shell;
}

std::optional<std::string> restartApplication(const std::function<void()>& requestTermination) {
    try {
        launchRestartShell(Foundation::Bundle::main().bundlePath(),
                           Foundation::ProcessInfo::processInfo().processIdentifier());
    } catch (const Foundation::Error& error) {
        CoreSupport::Logger::error("Failed to restart application.", error.errorDescription());
        return error.errorDescription();
    }
    requestTermination();
    return std::nullopt;
}

} // namespace Utils::ApplicationUtils
