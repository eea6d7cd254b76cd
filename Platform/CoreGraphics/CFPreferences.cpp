/*
 * Answers preference reads from the current simulated machine and wraps a value it finds as a
 * CFTypeRef, keeping no store of its own.
 */
#include "Platform/CoreGraphics/CFPreferences.hpp"

#include "Platform/Simulator/Machine.hpp"

CFTypeRef CFPreferencesCopyValue(const std::string& key, const std::string& applicationID, const std::string& userName,
                                 const std::string& hostName) {
    // Other user names, kCFPreferencesAnyUser included, end here before the machine is asked.
    if (userName != kCFPreferencesCurrentUser) {
        return nullptr;
    }
    auto value =
        Simulator::Machine::current()->preference(applicationID, key, hostName == kCFPreferencesCurrentHost);
    return value ? CFValueCreate(std::move(*value)) : nullptr;
}

CFTypeRef CFPreferencesCopyAppValue(const std::string& key, const std::string& applicationID) {
    // The false asks for the set that is not by-host.
    auto value = Simulator::Machine::current()->preference(applicationID, key, false);
    return value ? CFValueCreate(std::move(*value)) : nullptr;
}

bool CFPreferencesSynchronize(const std::string&, const std::string&, const std::string&) { return true; }

bool CFPreferencesAppSynchronize(const std::string&) { return true; }
