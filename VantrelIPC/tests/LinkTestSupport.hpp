#pragma once

#include "VantrelIPC/Protocol/IPCRequest.hpp"
#include "VantrelIPC/Protocol/IPCResponse.hpp"
#include "VantrelIPC/Transport/IPCConnection.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Network/tests/NetworkTestSupport.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LinkTesting {

using Concurrency::Task;
using Foundation::Data;

// Lets everything already on its way finish: virtual time only moves once nothing is in flight.
inline Task<void> settle() {
    co_await Concurrency::sleep(std::chrono::milliseconds(1));
}

// Bytes of a text (a function: literals in coroutine frames trip the compiler).
inline Data bytes(std::string_view text) {
    return Data(text);
}

inline Data header(std::uint32_t length) {
    return Data{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

inline Data frame(std::string_view body) {
    Data bytes = header(static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

template <class Message> Data frameOf(const Message& message) {
    return frame(Foundation::JSONEncoder().encodeToString(message));
}

inline Data slice(const Data& data, std::size_t from, std::size_t to) {
    return Data(data.begin() + static_cast<std::ptrdiff_t>(from),
                data.begin() + static_cast<std::ptrdiff_t>(to));
}

// The parts one after another (variadic: a brace list in a coroutine trips the compiler).
template <class... Parts> Data joined(const Parts&... parts) {
    Data all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

// What an IPCConnection told its owner.
struct Recorder {
    std::vector<std::string> messages;
    std::vector<VantrelIPC::VantrelIPCError> closes;

    void attach(VantrelIPC::IPCConnection& connection) {
        connection.onMessage = [this](Data body) { messages.push_back(body.toString()); };
        connection.onClose = [this](VantrelIPC::VantrelIPCError error) { closes.push_back(error); };
    }
};

// One end of a raw connection speaking frames by hand: what a misbehaving companion or client would send.
class RawEnd {
public:
    explicit RawEnd(std::shared_ptr<NWConnection> connection) : connection_(std::move(connection)) {}

    const std::shared_ptr<NWConnection>& connection() const { return connection_; }

    Task<void> send(Data bytes) {
        auto error = co_await NetworkTesting::send(connection_, std::move(bytes));
        if (error) {
            throw *error;
        }
    }
    Task<void> sendFrame(std::string_view body) { co_await send(frame(body)); }
    template <class Message> Task<void> sendMessage(const Message& message) {
        co_await send(frameOf(message));
    }
    // Ends this side's output.
    Task<void> finish() {
        co_await NetworkTesting::send(connection_, Data(), NWConnection::ContentContext::finalMessage());
    }

    // The next frame's body, or none when the stream ends first.
    Task<std::optional<std::string>> nextFrame() {
        while (true) {
            if (buffer_.size() >= 4) {
                std::uint32_t length = (std::uint32_t(buffer_[0]) << 24) | (std::uint32_t(buffer_[1]) << 16) |
                                       (std::uint32_t(buffer_[2]) << 8) | std::uint32_t(buffer_[3]);
                if (buffer_.size() >= 4 + length) {
                    std::string body(buffer_.begin() + 4, buffer_.begin() + 4 + length);
                    buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + length);
                    co_return body;
                }
            }
            if (ended_) {
                co_return std::nullopt;
            }
            auto chunk = co_await NetworkTesting::receive(connection_, 1, 65536);
            if (chunk.content) {
                buffer_.insert(buffer_.end(), chunk.content->begin(), chunk.content->end());
            }
            ended_ = chunk.isComplete || chunk.error.has_value();
        }
    }
    Task<VantrelIPC::IPCRequest> nextRequest() {
        auto body = co_await nextFrame();
        co_return Foundation::JSONDecoder().decode<VantrelIPC::IPCRequest>(expected(body));
    }
    Task<VantrelIPC::IPCResponse> nextResponse() {
        auto body = co_await nextFrame();
        co_return Foundation::JSONDecoder().decode<VantrelIPC::IPCResponse>(expected(body));
    }
    // Whether the other side closed without sending another frame.
    Task<bool> ends() { co_return !(co_await nextFrame()).has_value(); }

    void cancel() { connection_->cancel(); }

private:
    static const std::string& expected(const std::optional<std::string>& body) {
        if (!body) {
            throw std::runtime_error("the stream ended before the frame");
        }
        return *body;
    }

public:
private:
    std::shared_ptr<NWConnection> connection_;
    Data buffer_;
    bool ended_ = false;
};

// A raw client on `path`, started.
inline RawEnd rawClient(const std::string& path) {
    return RawEnd(NetworkTesting::connect(path));
}

} // namespace LinkTesting
