/*
 * Lets a test speak the link's messages over a bare socket, without the client or server classes.
 * Outgoing messages are encoded as JSON and framed before sending; incoming frames are unwrapped
 * and decoded into the type asked for. The same raw end can play either side, reading requests in
 * the server's place and responses in the client's.
 */
#pragma once

#include "VantrelIPC/Protocol/IPCRequest.hpp"
#include "VantrelIPC/Protocol/IPCResponse.hpp"
#include "VantrelIPC/Transport/IPCConnection.hpp"

#include "VantrelCLI/tests/FrameTestSupport.hpp"

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"

#include <string>

namespace LinkTesting {

using Concurrency::Task;
using Foundation::Data;
using FrameTesting::bytes;
using FrameTesting::frame;
using FrameTesting::header;
using FrameTesting::joined;
using FrameTesting::settle;
using FrameTesting::slice;

template <class Message> Data frameOf(const Message& message) {
    return frame(Foundation::JSONEncoder().encodeToString(message));
}

// What an IPCConnection told its owner.
using Recorder = FrameTesting::Recorder<VantrelIPC::IPCConnection>;

// A raw end that also speaks the layout link's messages.
class RawEnd : public FrameTesting::RawEnd {
public:
    using FrameTesting::RawEnd::RawEnd;

    template <class Message> Task<void> sendMessage(const Message& message) {
        co_await send(frameOf(message));
    }
    Task<VantrelIPC::IPCRequest> nextRequest() {
        auto body = co_await nextFrame();
        // A frame holding some other JSON makes the decode throw, so the error surfaces in the
        // test that awaits this.
        co_return Foundation::JSONDecoder().decode<VantrelIPC::IPCRequest>(expected(body));
    }
    Task<VantrelIPC::IPCResponse> nextResponse() {
        auto body = co_await nextFrame();
        co_return Foundation::JSONDecoder().decode<VantrelIPC::IPCResponse>(expected(body));
    }
};

// A raw client on `path`, started.
inline RawEnd rawClient(const std::string& path) {
    return RawEnd(NetworkTesting::connect(path));
}

} // namespace LinkTesting
