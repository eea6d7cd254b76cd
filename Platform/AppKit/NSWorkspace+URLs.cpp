/*
 * Hands System Settings links to the simulated machine and answers false for other addresses.
 */
#include "Platform/AppKit/NSWorkspace.hpp"

#include "Platform/Simulator/Machine.hpp"

bool NSWorkspace::openURL(const Foundation::URL& url) const {
    if (url.scheme() == "x-apple.systempreferences") {
        return Simulator::Machine::current()->openSystemSettingsURL(url.absoluteString());
    }
    return false;
}
