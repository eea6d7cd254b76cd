/*
 * Reads the permission from the current machine's settings at each call.
 */
#include "Platform/CoreGraphics/CGScreenCaptureAccess.hpp"

#include "Platform/Simulator/Machine.hpp"

bool CGPreflightScreenCaptureAccess() { return Simulator::Machine::current()->settings().screenCaptureAllowed; }
