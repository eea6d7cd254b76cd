#pragma once

#include "VantrelIPC/Protocol/IPCCommand.hpp"
#include "VantrelIPC/Protocol/IPCReply.hpp"

#include <string>

// The one-line texts by which the log lines of both ends name commands and replies.
namespace VantrelIPC::IPCSummaries {

enum class Side { client, server };

// "applyLayout space:… display:… windows:2 hasSnapshot:true preservesFrames:false"; the server's also tells
// " requiresWindowCountChange:…".
std::string commandSummary(const IPCCommand& command, Side side);

// The client's: "layoutState windowIDs:[3, 17] displays:1"; the server's: "layoutState windows:2 displays:1".
std::string replySummary(const IPCReply& reply, Side side);

} // namespace VantrelIPC::IPCSummaries
