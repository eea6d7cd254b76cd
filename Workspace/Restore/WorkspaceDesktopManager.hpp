#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Errors/Error.hpp"

#include <cstdint>
#include <string>

namespace Workspace {

// The one place that changes how many desktops (ordinary Spaces) a display has: it counts them, gives a display at
// least a number of them (through the window-server bridge, then Mission Control for what the bridge does not add)
// and removes a display's last one when it is the one expected. Full-screen Spaces are never counted, chosen or
// removed. Counts are always read afresh. Main thread.
//
// Ensuring and removing exclude each other process-wide: a second one waits (polling every 0.1 s, not in arrival
// order) until the first has ended in any way.
class WorkspaceDesktopManager {
public:
    static constexpr Concurrency::Duration operationWaitInterval = Concurrency::milliseconds(100);

    // True while an ensuring or removing operation holds the process-wide flag.
    static bool isOperationInProgress();

    // The display's number of desktops. Throws `displayNotFound` (no connected screen has the identifier) and
    // `spacesUnavailable` (the window server lists no desktops for it).
    static int desktopCount(const std::string& displayIdentifier);
    // Returns once the display has at least `target` desktops; never removes one. Throws `invalidTargetCount`,
    // the counting errors, `separateSpacesDisabled` (only when desktops are missing), `timedOut` ("Desktop count to
    // reach N on D") when the desktops are still missing after Mission Control, the errors of adding through Mission
    // Control, and the cancellation error.
    static Concurrency::Task<void> ensureDesktopCount(int target, std::string displayIdentifier);
    // Removes the display's last desktop when its Space key is `expectedSpaceUUID` and it is not the only one. True
    // when the bridge removed it; false when nothing was removed. Throws the counting errors,
    // `separateSpacesDisabled` and the cancellation error.
    static Concurrency::Task<bool> removeLastDesktop(std::string expectedSpaceUUID, std::string displayIdentifier);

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
