#pragma once

#include "VantrelIPC/Protocol/IPCProtocol.hpp"
#include "VantrelIPC/Protocol/IPCReply.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace VantrelIPC {

// One response, server to client: the responder's protocol version, the id of the request answered, the
// reply.
struct IPCResponse {
    std::int64_t version = IPCProtocol::version;
    Foundation::UUID id;
    IPCReply reply;

    friend bool operator==(const IPCResponse&, const IPCResponse&) = default;
};

// Read like a request (see IPCRequest.hpp).
void to_json(nlohmann::json& json, const IPCResponse& response);
void from_json(const nlohmann::json& json, IPCResponse& response);

} // namespace VantrelIPC
