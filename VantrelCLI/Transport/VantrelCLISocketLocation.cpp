/*
 * Keys the socket directory on the effective user id, so two users' paths differ.
 */
#include "VantrelCLI/Transport/VantrelCLISocketLocation.hpp"

#include <unistd.h>

namespace VantrelCLI::VantrelCLISocketLocation {

std::string defaultPath() {
    return "/tmp/vantrel-cli-" + std::to_string(::geteuid()) + "/command.sock";
}

} // namespace VantrelCLI::VantrelCLISocketLocation
