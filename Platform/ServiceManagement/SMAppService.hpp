#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <string>

// A failed registration change, with the system's reason.
class SMAppServiceError : public Foundation::Error {
public:
    using Foundation::Error::Error;
};

// The application itself as a login item (`SMAppService.mainApp`): registering opens it at login. The
// registrations live on the simulated Mac, by bundle path. Main thread.
class SMAppService {
public:
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    // The service of the main bundle.
    static SMAppService mainApp();

    // `register()`: throws `SMAppServiceError` when the system refuses.
    void registerService() const;
    // `unregister()`: throws `SMAppServiceError` when the system refuses.
    void unregisterService() const;
    Status status() const;

    const std::string& bundlePath() const { return bundlePath_; }

private:
    explicit SMAppService(std::string bundlePath) : bundlePath_(std::move(bundlePath)) {}
    std::string bundlePath_;
};
