#pragma once

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct NSWorkspaceOpenConfiguration {
    bool activates = true;
};

// The shared workspace of the simulated Mac: its applications, its notification centre, and launching.
class NSWorkspace {
public:
    static NSWorkspace& sharedWorkspace();

    // Launches, exits, activation, desktop changes, sleep and wake; posted on the main thread.
    Foundation::NotificationCenter& notificationCenter() const;

    // Running applications in launch order.
    std::vector<std::shared_ptr<NSRunningApplication>> runningApplications() const;
    std::shared_ptr<NSRunningApplication> frontmostApplication() const;
    std::optional<Foundation::URL> URLForApplicationWithBundleIdentifier(const std::string& bundleIdentifier) const;

    using OpenCompletion =
        std::function<void(std::shared_ptr<NSRunningApplication>, std::optional<Foundation::CocoaError>)>;
    // Launches the application at `url` (or activates it when it runs); the completion runs on an arbitrary thread
    // once it has finished launching, with an error when it could not be launched. The configuration's `activates`
    // false leaves the front application in front. The Mission Control application has no process that stays: its
    // completion comes once Mission Control shows, with neither an application nor an error, or with an error.
    void openApplicationAtURL(const Foundation::URL& url, const NSWorkspaceOpenConfiguration& configuration,
                              OpenCompletion completion) const;

    // The icon of the file at `path`: an application bundle's own icon file when it has one, otherwise an icon the
    // simulated Mac draws for the path (the same path always gives the same picture). Never null.
    std::shared_ptr<NSImage> iconForFile(const std::string& path) const;

    // The accessibility setting to reduce motion (a setting of the simulated Mac).
    bool accessibilityDisplayShouldReduceMotion() const;
    bool accessibilityDisplayShouldReduceTransparency() const;
    bool accessibilityDisplayShouldIncreaseContrast() const;

    // `openURL:`: a folder opens in the file browser, a file in its application, a web address in the browser
    // (recorded by the simulated Mac, never fetched), a System Settings link opens its pane. False for a file
    // address that names nothing, or a link nothing handles.
    bool openURL(const Foundation::URL& url) const;

private:
    NSWorkspace() = default;
};
