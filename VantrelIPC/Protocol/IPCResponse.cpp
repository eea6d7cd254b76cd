/*
 * Binds the shared envelope coding to responses; writer and reader must pass the same member name,
 * "reply", to understand each other.
 */
#include "VantrelIPC/Protocol/IPCResponse.hpp"

#include "VantrelIPC/Protocol/EnvelopeCoding.hpp"

namespace VantrelIPC {

void to_json(nlohmann::json& json, const IPCResponse& response) {
    EnvelopeCoding::write(json, response.version, response.id, response.reply, "reply");
}

void from_json(const nlohmann::json& json, IPCResponse& response) {
    response = EnvelopeCoding::read<IPCResponse, IPCReply>(json, "reply");
}

} // namespace VantrelIPC
