#pragma once

#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class NSImage;

enum class NSApplicationActivationPolicy : std::int64_t { regular = 0, accessory = 1, prohibited = 2 };
using NSApplicationActivationOptions = std::uint64_t;
inline constexpr NSApplicationActivationOptions NSApplicationActivateAllWindows = 1 << 0;
inline constexpr NSApplicationActivationOptions NSApplicationActivateIgnoringOtherApps = 1 << 1;

// One launch of an application on the simulated Mac. There is one object per launch while anyone holds it;
// after the process has ended the object keeps what it knew and reports itself terminated.
class NSRunningApplication : public NSObject, public std::enable_shared_from_this<NSRunningApplication> {
public:
    // The application now running under `pid`; null for a pid without an application.
    static std::shared_ptr<NSRunningApplication> runningApplicationWithProcessIdentifier(pid_t pid);
    static std::vector<std::shared_ptr<NSRunningApplication>>
    runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier);
    // This program.
    static std::shared_ptr<NSRunningApplication> currentApplication();

    pid_t processIdentifier() const;
    std::optional<std::string> bundleIdentifier() const;
    std::optional<std::string> localizedName() const;
    std::optional<Foundation::URL> bundleURL() const;
    std::optional<Foundation::URL> executableURL() const;
    std::optional<Foundation::Date> launchDate() const;
    // The icon the workspace shows for its bundle (for its executable when it has no bundle); null when it has
    // neither.
    std::shared_ptr<NSImage> icon() const;
    NSApplicationActivationPolicy activationPolicy() const;

    bool isTerminated() const;
    bool isFinishedLaunching() const;
    bool isHidden() const;
    bool isActive() const;

    // False when the application is gone or does not do it.
    bool hide();
    bool unhide();
    bool activateWithOptions(NSApplicationActivationOptions options);
    // A polite quit, which the application may refuse.
    bool terminate();
    bool forceTerminate();

    struct Snapshot;
    // The object of a launch, made on first use. For the simulated Mac's notifications.
    static std::shared_ptr<NSRunningApplication> forLaunch(const Snapshot& snapshot);
    ~NSRunningApplication() override;

private:
    explicit NSRunningApplication(std::unique_ptr<Snapshot> snapshot);
    // The process of this launch when it still runs.
    bool isRunningNow() const;

    std::unique_ptr<Snapshot> snapshot_;
};
