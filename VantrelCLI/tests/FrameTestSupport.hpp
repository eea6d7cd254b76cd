#pragma once

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Network/tests/NetworkTestSupport.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Frames by hand, for the tests of every protocol over the 4-byte length framing.
namespace FrameTesting {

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

// What a framed connection told its owner.
template <class Connection> struct Recorder {
    std::vector<std::string> messages;
    std::vector<typename Connection::Error> closes;

    void attach(Connection& connection) {
        connection.onMessage = [this](Data body) { messages.push_back(body.toString()); };
        connection.onClose = [this](typename Connection::Error error) { closes.push_back(error); };
    }
};

// One end of a raw connection speaking frames by hand: what a misbehaving peer would send.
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
    // Whether the other side closed without sending another frame.
    Task<bool> ends() { co_return !(co_await nextFrame()).has_value(); }

    void cancel() { connection_->cancel(); }

protected:
    static const std::string& expected(const std::optional<std::string>& body) {
        if (!body) {
            throw std::runtime_error("the stream ended before the frame");
        }
        return *body;
    }

private:
    std::shared_ptr<NWConnection> connection_;
    Data buffer_;
    bool ended_ = false;
};

// A framed connection to a raw peer of the test (a `RawEnd`), both ready.
template <class Connection, class Peer = RawEnd> struct Wired {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<NWConnection> transport;
    std::shared_ptr<Peer> peer;

    static Task<Wired> open(NetworkTesting::ListeningSocket& listening, std::string path,
                            Recorder<Connection>& recorder) {
        Wired wired;
        wired.transport = NWConnection::make(NWEndpoint::unix(path), NWParameters::tcp());
        wired.connection = Connection::make(wired.transport);
        recorder.attach(*wired.connection);
        wired.connection->start();
        wired.peer = std::make_shared<Peer>(co_await listening.next());
        co_await settle();
        co_return wired;
    }
};

} // namespace FrameTesting
