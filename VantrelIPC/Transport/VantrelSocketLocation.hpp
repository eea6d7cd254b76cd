#pragma once

#include <string>

namespace VantrelIPC::VantrelSocketLocation {

// "/tmp/vantrel-ipc-<effective user id>/layout.sock", computed on each call; touches nothing on disk.
std::string defaultPath();

// The same for a given user id.
std::string pathForUser(unsigned int userID);

} // namespace VantrelIPC::VantrelSocketLocation
