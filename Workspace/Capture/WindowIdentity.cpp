/*
 * Builds a window's identity from its process's start date, and hashes the same three fields that
 * the defaulted equality compares, so that equal identities always hash alike and unordered
 * containers can find them.
 */
#include "Workspace/Capture/WindowIdentity.hpp"

#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/Support/Hasher.hpp"

namespace Workspace {

WindowIdentity WindowIdentity::current(CGWindowID windowID, std::int32_t pid) {
    return WindowIdentity{windowID, pid, WindowTools::processStartDate(pid).value_or(Foundation::Date::now())};
}

} // namespace Workspace

std::size_t std::hash<Workspace::WindowIdentity>::operator()(const Workspace::WindowIdentity& identity) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(identity.windowID);
    hasher.combine(identity.pid);
    hasher.combine(identity.processLaunchDate);
    return hasher.finalize();
}
