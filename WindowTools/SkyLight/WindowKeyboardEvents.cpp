/*
 * Posts a key press to a single process and, separately, polls the window server until a window
 * shows up on a given desktop. The wait hands its polling coroutine to the shared executor and
 * returns the result of the last check made.
 */
#include "WindowTools/SkyLight/WindowKeyboardEvents.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include <algorithm>
#include <array>

namespace WindowTools {

void WindowKeyboardEvents::postKeyPress(CGKeyCode keyCode, CGEventFlags flags, std::int32_t pid,
                                        CGEventSourceRef source) {
    auto down = CGEventCreateKeyboardEvent(source, keyCode, true);
    if (!down) {
        return;
    }
    // Both events exist before either is posted, so a failure here cannot leave the process with a
    // key held down.
    auto up = CGEventCreateKeyboardEvent(source, keyCode, false);
    if (!up) {
        return;
    }
    CGEventSetFlags(down, flags);
    CGEventSetFlags(up, flags);
    CGEventPostToPid(pid, down);
    CGEventPostToPid(pid, up);
}

namespace {

// A query that gives no list counts as "not there yet", so the polling goes on.
bool windowIsIn(CGWindowID window, std::uint64_t spaceID) {
    auto spaces = SkyLightUtils::spacesForWindows({window}, 7);
    return spaces && std::find(spaces->begin(), spaces->end(), spaceID) != spaces->end();
}

Concurrency::Task<bool> checkRepeatedly(CGWindowID window, std::uint64_t spaceID) {
    constexpr std::array<int, 5> pauses{20, 50, 100, 180, 280};
    for (int pause : pauses) {
        if (windowIsIn(window, spaceID)) {
            co_return true;
        }
        try {
            co_await Concurrency::sleep(Concurrency::milliseconds(pause));
        } catch (const Concurrency::CancellationError&) {
            // The next check follows at once.
        }
    }
    // The loop ends on a pause, so this check covers the last 280 ms; the pauses add up to 630 ms.
    co_return windowIsIn(window, spaceID);
}

} // namespace

Concurrency::Task<bool> waitForWindow(CGWindowID window, std::uint64_t spaceID) {
    auto found = co_await Concurrency::runOn(Concurrency::GlobalExecutor::shared(), checkRepeatedly(window, spaceID));
    co_return found;
}

} // namespace WindowTools
