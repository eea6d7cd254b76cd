#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "SpaceContinuity/Records/DesktopSnapshot.hpp"
#include "SpaceContinuity/Records/SpaceContinuitySnapshot.hpp"
#include "SpaceContinuity/Records/SpaceContinuitySpaceReference.hpp"
#include "SpaceContinuity/Records/SpaceContinuityWindowIdentity.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SpaceContinuity {

// Everything the continuity engine needs of the live system, in seven operations. The synchronous ones are
// called on the main thread; the asynchronous ones move onto it first and do all their work there. Failures
// are `SpaceContinuityError` cases unless an operation says otherwise.
class SpaceContinuitySystem {
public:
    virtual ~SpaceContinuitySystem() = default;

    // 1. The displays with their Spaces now: `unavailable`, `inconsistentSnapshot`, or the error of the
    // window server's Space list.
    virtual SpaceContinuitySnapshot captureSnapshot() = 0;
    // 2. One regular desktop with its windows.
    virtual Concurrency::Task<DesktopSnapshot> captureDesktop(std::string spaceUUID) = 0;
    // 3. A new desktop on a display.
    virtual Concurrency::Task<WindowTools::DisplaySpace> createDesktop(std::string displayIdentifier) = 0;
    // 4. Removes a desktop once nothing of its own is left on it.
    virtual Concurrency::Task<void> removeDesktop(SpaceContinuitySpaceReference space,
                                                  std::string displayIdentifier) = 0;
    // 5. Moves windows onto a desktop and verifies them there.
    virtual Concurrency::Task<void> moveWindows(std::vector<SpaceContinuityWindowIdentity> windows,
                                                SpaceContinuitySpaceReference space) = 0;
    // 6. The Spaces holding a window now; nothing when it has closed.
    virtual std::optional<std::set<std::uint64_t>>
    windowSpaceIDs(const SpaceContinuityWindowIdentity& window) = 0;
    // 7. Sets a window's frame, in points relative to the top-left corner of the display's visible area.
    // Never fails: an unresolvable window, a display that is gone or a cancelled task end it silently.
    virtual Concurrency::Task<void> setWindowFrame(CGRect frame, SpaceContinuityWindowIdentity window,
                                                   std::string displayIdentifier) = 0;
};

} // namespace SpaceContinuity
