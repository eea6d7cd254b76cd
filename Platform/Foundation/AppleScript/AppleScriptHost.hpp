#pragma once

#include "Platform/Foundation/AppleScript/NSAppleEventDescriptor.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// What an AppleScript acts on: the applications of the simulated Mac. The simulator installs the host; without
// one, every command to an application fails as it would on a Mac where the application cannot be found.

// An AppleScript error: its message and number, as the error information reports them.
class AppleScriptError : public std::runtime_error {
public:
    AppleScriptError(std::string message, int number) : std::runtime_error(message), number_(number) {}
    int number() const { return number_; }

private:
    int number_;
};

// `application "Name"` or `application id "bundle.identifier"`.
struct AppleScriptApplication {
    bool byIdentifier = false;
    std::string text;

    // As a script writes it: application "Name", application id "x".
    std::string described() const;
};

class AppleScriptHost {
public:
    virtual ~AppleScriptHost() = default;

    // Each command launches the application first when it is not running. Failures throw `AppleScriptError`.
    virtual void activate(const AppleScriptApplication& application) = 0;
    // A window (or document) of the application's New Window command.
    virtual void makeNewWindow(const AppleScriptApplication& application) = 0;
    // Files (paths) and URLs.
    virtual void open(const AppleScriptApplication& application, const std::vector<std::string>& items) = 0;
    // The application's windows, front to back.
    virtual std::vector<std::uint32_t> windowIDs(const AppleScriptApplication& application) = 0;
    virtual void closeEveryWindow(const AppleScriptApplication& application) = 0;
    // System Events typing into the frontmost application: one character with modifier flags.
    virtual void keystroke(const std::string& characters, std::uint64_t modifierFlags) = 0;
    // System Events' UI scripting: an Accessibility attribute of a process's window (by name; the window by its
    // position, front first), read or set. Without a host that knows processes they cannot be got.
    virtual NSAppleEventDescriptorRef windowAttribute(const std::string& process, std::int32_t window,
                                                      const std::string& attribute);
    virtual void setWindowAttribute(const std::string& process, std::int32_t window, const std::string& attribute,
                                    const NSAppleEventDescriptorRef& value);
};

// Returns a token; clearing with a token that is no longer current changes nothing.
std::uint64_t installAppleScriptHost(std::shared_ptr<AppleScriptHost> host);
void clearAppleScriptHost(std::uint64_t token);
std::shared_ptr<AppleScriptHost> installedAppleScriptHost();
