/*
 * Binds the shared envelope coding to requests; writer and reader must pass the same member name,
 * "command", to understand each other.
 */
#include "VantrelIPC/Protocol/IPCRequest.hpp"

#include "VantrelIPC/Protocol/EnvelopeCoding.hpp"

namespace VantrelIPC {

void to_json(nlohmann::json& json, const IPCRequest& request) {
    EnvelopeCoding::write(json, request.version, request.id, request.command, "command");
}

void from_json(const nlohmann::json& json, IPCRequest& request) {
    request = EnvelopeCoding::read<IPCRequest, IPCCommand>(json, "command");
}

} // namespace VantrelIPC
