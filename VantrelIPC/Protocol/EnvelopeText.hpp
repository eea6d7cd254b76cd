#pragma once

#include "VantrelIPC/Protocol/IPCRequest.hpp"
#include "VantrelIPC/Protocol/IPCResponse.hpp"

#include <optional>
#include <string>
#include <string_view>

// Envelopes written and read straight as text, without a JSON tree, for the messages of a restore's many
// small steps: the commands of a session id, a target or window ids, and the replies of success, a boolean, a
// failure or a layout text. Everything else gives nothing here and goes through the tree.
//
// The text written is the tree's, byte for byte. Reading takes only text of the writer's shape (its keys
// alone, in its order, and every value of exactly its kind); any other text gives nothing, so that the tree
// reads it and its values, defaults and errors stay the reference.
namespace VantrelIPC::EnvelopeText {

std::optional<std::string> write(const IPCRequest& request);
std::optional<std::string> write(const IPCResponse& response);

std::optional<IPCRequest> readRequest(std::string_view text);
std::optional<IPCResponse> readResponse(std::string_view text);

} // namespace VantrelIPC::EnvelopeText
