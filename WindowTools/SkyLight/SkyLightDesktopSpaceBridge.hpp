#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WindowTools {

// Adds, removes and moves ordinary desktops by running the window server's own bridged desktop operations (found
// by name), then re-reads every display's desktops until the change shows or 4 s pass. Answers are plain results;
// only cancellation is thrown (and, by the move, a failed read of the desktops). The entries run on the main
// actor; callers run one at a time, since verification compares desktop counts.
class SkyLightDesktopSpaceBridge {
public:
    static constexpr Concurrency::Duration verificationTimeout = Concurrency::seconds(4);
    static constexpr Concurrency::Duration pollInterval = Concurrency::milliseconds(100);

    // The new desktop as the display lists it. A failure undoes nothing: a desktop the window server made but
    // that could not be verified in time stays where it is.
    static Concurrency::Task<std::optional<DisplaySpace>> createDesktopSpace(std::string displayIdentifier);
    static Concurrency::Task<bool> createDesktopSpaceOnMain(std::string displayIdentifier);
    // From any executor.
    static Concurrency::Task<std::optional<DisplaySpace>> createDesktopSpaceAsync(std::string displayIdentifier);
    // True once the desktop is gone; a display's last ordinary desktop is never removed.
    static Concurrency::Task<bool> removeDesktopSpace(std::uint64_t spaceID, std::string displayIdentifier);
    static Concurrency::Task<bool> moveDesktopSpace(std::uint64_t spaceID, std::string spaceUUID,
                                                    std::string toDisplayIdentifier, std::int64_t index);

    // The primitives: one bridged operation each, on the caller's thread.
    static std::optional<std::uint64_t> createSpace();
    static bool destroySpace(std::uint64_t spaceID);
    static bool moveSpace(std::uint64_t spaceID, const std::string& displayIdentifier, std::uint32_t index);

    // Forgets the framework handle, as a fresh process would start.
    static void resetForTesting();
};

} // namespace WindowTools
