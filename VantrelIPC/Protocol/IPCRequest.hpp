#pragma once

#include "VantrelIPC/Protocol/IPCCommand.hpp"
#include "VantrelIPC/Protocol/IPCProtocol.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace VantrelIPC {

// One request, client to server: the sender's protocol version, a fresh id the response repeats, the command.
struct IPCRequest {
    std::int64_t version = IPCProtocol::version;
    Foundation::UUID id;
    IPCCommand command;

    friend bool operator==(const IPCRequest&, const IPCRequest&) = default;
};

// Every member through the lenient lookup; one that does not read (a command that fails its union rules
// included) counts as missing and fails the read with the lookup error naming it. Any version reads.
void to_json(nlohmann::json& json, const IPCRequest& request);
void from_json(const nlohmann::json& json, IPCRequest& request);

} // namespace VantrelIPC
