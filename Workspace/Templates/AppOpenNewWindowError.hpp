#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <string>

namespace Workspace {

// How acting on an application failed: a launch, a script or a keystroke (`launchFailed` with the reason), or
// the wait for its new window ran out (`launchTimeout` with the bundle identifier, which is not shown).
class AppOpenNewWindowError : public Foundation::Error {
public:
    enum class Case { launchFailed, launchTimeout };

    static AppOpenNewWindowError launchFailed(std::string reason) { return {Case::launchFailed, std::move(reason)}; }
    static AppOpenNewWindowError launchTimeout(std::string bundleIdentifier) {
        return {Case::launchTimeout, std::move(bundleIdentifier)};
    }

    Case value() const { return value_; }
    // The reason, or the bundle identifier.
    const std::string& text() const { return text_; }

    friend bool operator==(const AppOpenNewWindowError& a, const AppOpenNewWindowError& b) {
        return a.value_ == b.value_ && a.text_ == b.text_;
    }

private:
    AppOpenNewWindowError(Case value, std::string text);
    Case value_;
    std::string text_;
};

} // namespace Workspace
