#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/ScreenCaptureKit/SCStreamError.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// What the capture service may capture, as the simulated Mac lists it when asked.

class SCRunningApplication : public NSObject {
public:
    SCRunningApplication(pid_t processID, std::string bundleIdentifier, std::string applicationName)
        : processID_(processID), bundleIdentifier_(std::move(bundleIdentifier)),
          applicationName_(std::move(applicationName)) {}

    pid_t processID() const { return processID_; }
    // Empty when the application has none.
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    const std::string& applicationName() const { return applicationName_; }

private:
    pid_t processID_;
    std::string bundleIdentifier_;
    std::string applicationName_;
};

class SCWindow : public NSObject {
public:
    SCWindow(CGWindowID windowID, CGRect frame, std::optional<std::string> title, CGWindowLevel windowLayer,
             bool onScreen, std::shared_ptr<SCRunningApplication> owningApplication)
        : windowID_(windowID), frame_(frame), title_(std::move(title)), windowLayer_(windowLayer), onScreen_(onScreen),
          owningApplication_(std::move(owningApplication)) {}

    CGWindowID windowID() const { return windowID_; }
    // Top-left global coordinates, as the window server keeps them.
    CGRect frame() const { return frame_; }
    const std::optional<std::string>& title() const { return title_; }
    CGWindowLevel windowLayer() const { return windowLayer_; }
    bool isOnScreen() const { return onScreen_; }
    // Null when the owner had ended by the time the list was made.
    const std::shared_ptr<SCRunningApplication>& owningApplication() const { return owningApplication_; }

private:
    CGWindowID windowID_;
    CGRect frame_;
    std::optional<std::string> title_;
    CGWindowLevel windowLayer_;
    bool onScreen_;
    std::shared_ptr<SCRunningApplication> owningApplication_;
};

class SCDisplay : public NSObject {
public:
    SCDisplay(CGDirectDisplayID displayID, CGRect frame) : displayID_(displayID), frame_(frame) {}

    CGDirectDisplayID displayID() const { return displayID_; }
    CGRect frame() const { return frame_; }
    std::int64_t width() const { return static_cast<std::int64_t>(frame_.size.width); }
    std::int64_t height() const { return static_cast<std::int64_t>(frame_.size.height); }

private:
    CGDirectDisplayID displayID_;
    CGRect frame_;
};

class SCShareableContent : public NSObject {
public:
    // Exactly one of the content and the error is given.
    using CompletionHandler = std::function<void(std::shared_ptr<SCShareableContent>, std::optional<SCStreamError>)>;

    // Asks for the list; the completion runs later, on another thread. Desktop windows are those at or below the
    // desktop-icon level. Without the screen-recording permission the answer is `SCStreamErrorCode::userDeclined`.
    static void getShareableContentExcludingDesktopWindows(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                                           CompletionHandler completionHandler);

    SCShareableContent(std::vector<std::shared_ptr<SCWindow>> windows,
                       std::vector<std::shared_ptr<SCDisplay>> displays,
                       std::vector<std::shared_ptr<SCRunningApplication>> applications)
        : windows_(std::move(windows)), displays_(std::move(displays)), applications_(std::move(applications)) {}

    // Front to back.
    const std::vector<std::shared_ptr<SCWindow>>& windows() const { return windows_; }
    const std::vector<std::shared_ptr<SCDisplay>>& displays() const { return displays_; }
    const std::vector<std::shared_ptr<SCRunningApplication>>& applications() const { return applications_; }

private:
    std::vector<std::shared_ptr<SCWindow>> windows_;
    std::vector<std::shared_ptr<SCDisplay>> displays_;
    std::vector<std::shared_ptr<SCRunningApplication>> applications_;
};
