#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <string>

// The user's preferences on the simulated Mac, by application domain; values are set through the machine.
// "Any application" is the global domain. Only the current user exists; a host name of the current host reads
// the by-host set.
inline const std::string kCFPreferencesAnyApplication = ".GlobalPreferences";
inline const std::string kCFPreferencesCurrentUser = "kCFPreferencesCurrentUser";
inline const std::string kCFPreferencesAnyUser = "kCFPreferencesAnyUser";
inline const std::string kCFPreferencesCurrentHost = "kCFPreferencesCurrentHost";
inline const std::string kCFPreferencesAnyHost = "kCFPreferencesAnyHost";

// Null when the value is absent.
CFTypeRef CFPreferencesCopyValue(const std::string& key, const std::string& applicationID, const std::string& userName,
                                 const std::string& hostName);
CFTypeRef CFPreferencesCopyAppValue(const std::string& key, const std::string& applicationID);
// Values are always current here; both answer true.
bool CFPreferencesSynchronize(const std::string& applicationID, const std::string& userName,
                              const std::string& hostName);
bool CFPreferencesAppSynchronize(const std::string& applicationID);
