#pragma once

#include <string>

namespace VantrelCLI::VantrelCLISocketLocation {

// "/tmp/vantrel-cli-<effective user id>/command.sock", computed on each call; touches nothing on disk.
std::string defaultPath();

} // namespace VantrelCLI::VantrelCLISocketLocation
