#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "SpaceContinuity/Records/SpaceContinuityWindowIdentity.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace SpaceContinuity {

// Every failure desktop continuity raises itself. Errors of lower layers and cancellation pass through as
// they are. Its text is the case name, followed for the cases with a payload by the payload in parentheses.
class SpaceContinuityError : public Foundation::Error {
public:
    enum class Case {
        displayUnavailable,
        spaceUnavailable,
        unsupportedSpace,
        invalidDestinationIndex,
        windowUnavailable,
        windowMembershipChanged,
        windowIdentityChanged,
        desktopNotEmpty,
        unavailable,
        inconsistentSnapshot,
        operationInProgress,
        windowInventoryUnavailable,
        conflictingSnapshots,
        verificationTimedOut,
    };
    using Payload =
        std::variant<std::monostate, std::string, std::int64_t, CGWindowID, SpaceContinuityWindowIdentity>;

    // A display needed by the operation is not present.
    static SpaceContinuityError displayUnavailable(std::string displayIdentifier);
    // A desktop needed by the operation cannot be found or no longer exists.
    static SpaceContinuityError spaceUnavailable(std::string spaceUUID);
    // The desktop is not a regular desktop.
    static SpaceContinuityError unsupportedSpace(std::string spaceUUID);
    static SpaceContinuityError invalidDestinationIndex(std::int64_t index);
    // A window that still exists cannot be read.
    static SpaceContinuityError windowUnavailable(CGWindowID windowID);
    // A window left the desktop while it was being captured.
    static SpaceContinuityError windowMembershipChanged(CGWindowID windowID);
    // The window number now belongs to another process or process instance.
    static SpaceContinuityError windowIdentityChanged(SpaceContinuityWindowIdentity identity);
    // A desktop to be removed still holds a window of its own.
    static SpaceContinuityError desktopNotEmpty(std::string spaceUUID);
    static SpaceContinuityError unavailable();
    static SpaceContinuityError inconsistentSnapshot();
    static SpaceContinuityError operationInProgress();
    static SpaceContinuityError windowInventoryUnavailable();
    static SpaceContinuityError conflictingSnapshots();
    static SpaceContinuityError verificationTimedOut();

    Case errorCase() const { return case_; }
    const Payload& payload() const { return payload_; }
    // The payload as what it is; nothing for a case that carries another kind.
    std::optional<std::string> text() const;
    std::optional<CGWindowID> windowID() const;
    std::optional<SpaceContinuityWindowIdentity> identity() const;

    static std::string caseName(Case value);
    // "windowUnavailable(7)", "inconsistentSnapshot".
    std::string description() const { return errorDescription(); }

    friend bool operator==(const SpaceContinuityError& a, const SpaceContinuityError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    SpaceContinuityError(Case value, Payload payload);
    static std::string describe(Case value, const Payload& payload);

    Case case_;
    Payload payload_;
};

} // namespace SpaceContinuity
