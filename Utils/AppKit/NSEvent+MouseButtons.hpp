#pragma once

namespace Utils {

// Whether the left (bit 0) or right (bit 1) button of the pointing device is down now: the device's state, not
// an event's. Any thread.
bool isLeftMouseButtonDown();
bool isRightMouseButtonDown();

} // namespace Utils
