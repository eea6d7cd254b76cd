#pragma once

#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/tests/ContinuityMac.hpp"

#include <optional>
#include <string>

namespace SpaceContinuityTesting {

// The continuity system over a simulated Mac, with its reads wrapped for tests.
class SkyLightSpaceContinuitySystem : public ContinuityMac {
protected:
    Simulator::DisplayID connectThird() {
        Simulator::DisplaySpec spec;
        spec.uuid = "DISPLAY-C";
        spec.bounds = CGRectMake(-1280, 0, 1280, 800);
        return machine->connectDisplay(spec);
    }

    // The snapshot's error; nothing when it succeeds.
    std::optional<SpaceContinuity::SpaceContinuityError> snapshotError() {
        try {
            system->captureSnapshot();
        } catch (const SpaceContinuity::SpaceContinuityError& error) {
            return error;
        }
        return std::nullopt;
    }

    // The capture's result or error.
    SpaceContinuity::DesktopSnapshot capture(const std::string& spaceUUID) {
        return run([&]() -> Concurrency::Task<SpaceContinuity::DesktopSnapshot> {
            co_return co_await system->captureDesktop(spaceUUID);
        });
    }
    std::optional<SpaceContinuity::SpaceContinuityError> captureError(const std::string& spaceUUID) {
        try {
            capture(spaceUUID);
        } catch (const SpaceContinuity::SpaceContinuityError& error) {
            return error;
        }
        return std::nullopt;
    }
};

} // namespace SpaceContinuityTesting
