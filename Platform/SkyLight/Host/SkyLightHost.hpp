#pragma once

#include "Platform/SkyLight/SkyLightInterface.hpp"

namespace SkyLightStandIn {

// The table through which the private framework's library reaches the simulated Mac: each function acts on the
// current machine and answers as the window server would (an error code, no object) for an unknown connection,
// window or desktop.
const SkyLightHost& hostTable();

// Lists the framework's bridged operation classes in the object runtime, as loading the framework does; a class
// the simulated Mac's framework lacks is left out.
void registerBridgedOperationClasses();
// Carries out a bridged window operation the framework's local performer received.
void performBridgedWindowOperation(void* operation);

// Objects the private calls hand out and take back.
struct WindowState {
    CGWindowID id = 0;
    CGWindowID parent = 0;
    CGWindowLevel level = 0;
    std::uint64_t attributes = 0;
    std::uint64_t tags = 0;
    std::vector<double> cornerRadii;
    std::uint32_t cornerMaskFlags = 0;
};

class WindowQuery : public CFObject {
public:
    std::vector<WindowState> states;
};

class WindowIterator : public CFObject {
public:
    std::vector<WindowState> states;
    // One past the current entry; 0 before the first advance.
    std::size_t position = 0;
    const WindowState* current() const { return position == 0 ? nullptr : &states[position - 1]; }
};

class WindowRegion : public CFObject {
public:
    std::vector<CGRect> rects;
};

} // namespace SkyLightStandIn
