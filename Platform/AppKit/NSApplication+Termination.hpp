#pragma once

#include "Platform/Foundation/Objects/NSObject.hpp"

#include <functional>
#include <memory>

// `NSApp.terminate(_:)`: asks the program to end. The program installs what ending means (its shutdown and the
// end of its event loop); without a handler the request does nothing. Main thread only.
void NSApplicationTerminate(const std::shared_ptr<NSObject>& sender);
void NSApplicationSetTerminationHandler(std::function<void()> handler);
