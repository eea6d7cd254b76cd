/*
 * Changes and reads the application's launch-at-login registration through the system's service
 * management, keeping no copy of the choice here.
 */
#include "Deskloom/Views/Onboarding/LoginItemHelper.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/ServiceManagement/SMAppService.hpp"

namespace Deskloom::LoginItemHelper {

namespace Logger = CoreSupport::Logger;

bool setLaunchAtLogin(bool enabled) {
    auto service = SMAppService::mainApp();
    try {
        if (enabled) {
            service.registerService();
        } else {
            service.unregisterService();
        }
    } catch (const SMAppServiceError& error) {
        Logger::warning("Launch at login could not be changed", "enabled:", enabled, "error:", error.errorDescription());
        return false;
    }
    return true;
}

// Any status other than `enabled` reads as false, including a registration that still waits for
// the user's approval.
bool isLaunchAtLoginEnabled() { return SMAppService::mainApp().status() == SMAppService::Status::enabled; }

} // namespace Deskloom::LoginItemHelper
