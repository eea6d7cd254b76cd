#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <cstdint>
#include <string>

namespace Workspace {

// Counts, adds and removes a display's desktops.
class WorkspaceDesktopManager {
public:
    // How a desktop operation failed. The texts are for logs and end without a full stop.
    class CreationError : public Foundation::Error {
    public:
        enum class Case {
            invalidTargetCount,
            displayNotFound,
            spacesUnavailable,
            timedOut,
            appleScriptFailed,
            separateSpacesDisabled,
            accessibilityPermissionMissing,
            missionControlAlreadyActive,
        };

        static CreationError invalidTargetCount(std::int64_t count) { return {Case::invalidTargetCount, count, {}}; }
        static CreationError displayNotFound(std::string displayIdentifier) {
            return {Case::displayNotFound, 0, std::move(displayIdentifier)};
        }
        static CreationError spacesUnavailable(std::string displayIdentifier) {
            return {Case::spacesUnavailable, 0, std::move(displayIdentifier)};
        }
        // `awaited`: what the wait was for ("Mission Control to close").
        static CreationError timedOut(std::string awaited) { return {Case::timedOut, 0, std::move(awaited)}; }
        static CreationError appleScriptFailed(std::string reason) {
            return {Case::appleScriptFailed, 0, std::move(reason)};
        }
        static CreationError separateSpacesDisabled() { return {Case::separateSpacesDisabled, 0, {}}; }
        static CreationError accessibilityPermissionMissing() { return {Case::accessibilityPermissionMissing, 0, {}}; }
        static CreationError missionControlAlreadyActive() { return {Case::missionControlAlreadyActive, 0, {}}; }

        Case value() const { return value_; }
        // The requested count of `invalidTargetCount`; 0 for the other cases.
        std::int64_t count() const { return count_; }
        // The text payload; empty for the cases without one.
        const std::string& text() const { return text_; }

        friend bool operator==(const CreationError& a, const CreationError& b) {
            return a.value_ == b.value_ && a.count_ == b.count_ && a.text_ == b.text_;
        }

    private:
        CreationError(Case value, std::int64_t count, std::string text);
        Case value_;
        std::int64_t count_;
        std::string text_;
    };
};

} // namespace Workspace
