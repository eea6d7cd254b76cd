/*
 * Puts the user id into the folder name, so processes with different effective users work out
 * different paths.
 */
#include "VantrelIPC/Transport/VantrelSocketLocation.hpp"

#include <unistd.h>

namespace VantrelIPC::VantrelSocketLocation {

std::string pathForUser(unsigned int userID) {
    return "/tmp/vantrel-ipc-" + std::to_string(userID) + "/layout.sock";
}

std::string defaultPath() {
    return pathForUser(::geteuid());
}

} // namespace VantrelIPC::VantrelSocketLocation
