#pragma once

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Network/NWConnection.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace VantrelCLI {

// Whole messages over one stream connection: each a 4-byte big-endian body length, then the body (1 to 8
// MiB). It reassembles incoming frames, polices their size, sends outgoing messages and reports exactly once,
// through `onClose`, why it closed. Every field belongs to the main actor; the connection's callbacks arrive
// on its own queue and only hand their arguments to the main actor, holding the object weakly.
//
// `Protocol` names a protocol's failures and writes its bodies, so that every protocol over this framing
// shares it:
//     using Error = ...;
//     static Error unavailable();     // the stream failed or ended before it was ever ready
//     static Error disconnected();    // after ready; cancelled; a failed send; a send on a closed connection
//     static Error messageTooLarge(); // a length of 0 or above the limit, received or about to be sent
//     template <class Message> static std::string encode(const Message&); // its failures pass through
//     static constexpr const char* queueLabel;
template <class Protocol>
class FramedConnection : public std::enable_shared_from_this<FramedConnection<Protocol>> {
public:
    using Error = typename Protocol::Error;

    static constexpr std::uint32_t maximumBodyLength = 8'388'608;
    static constexpr std::size_t chunkLength = 65'536;
    static constexpr std::size_t headerLength = 4;

    // Called once per complete frame, in arrival order, with its body.
    std::function<void(Foundation::Data)> onMessage;
    // Called at most once, with the reason for the close.
    std::function<void(Error)> onClose;
    // Called once when the stream is first ready, unless closed before; it may close the connection.
    std::function<void()> onReady;
    // Called when what waits unsent falls back to the bound after passing it (input is read again by then).
    std::function<void()> onDrained;

    // Wraps a connection that has not been started. The creator sets the callbacks, then calls `start()`.
    static std::shared_ptr<FramedConnection> make(std::shared_ptr<NWConnection> connection) {
        return std::shared_ptr<FramedConnection>(new FramedConnection(std::move(connection)));
    }

    // Cancels the connection; reports nothing.
    ~FramedConnection() {
        connection_->setStateUpdateHandler(nullptr);
        connection_->cancel();
    }
    FramedConnection(const FramedConnection&) = delete;
    FramedConnection& operator=(const FramedConnection&) = delete;

    const std::shared_ptr<NWConnection>& connection() const noexcept { return connection_; }
    bool ready() const noexcept { return ready_; }
    bool isClosed() const noexcept { return isClosed_; }
    // Received bytes not yet consumed by a complete frame.
    std::size_t bufferedByteCount() const noexcept { return buffer_.size() - consumed_; }
    // Bytes handed to the stream that have not gone out yet (the peer has not taken them).
    std::size_t unsentByteCount() const noexcept { return unsent_->load(std::memory_order_relaxed); }

    // Bounds what waits unsent for a peer that does not read: while more than `bound` bytes wait, nothing
    // more is read from it (its own writes then wait in the system), until they fall back to the bound and
    // `onDrained` hears of it. A close while they wait drops them: nobody is taking them. Set before
    // `start()`.
    void holdInputBeyondUnsentBytes(std::size_t bound) { unsentLimit_ = bound; }
    // More waits unsent than the bound allows.
    bool isBackedUp() const noexcept { return unsentLimit_ && unsentByteCount() > *unsentLimit_; }

    // Starts the stream on a queue of its own and asks for the first chunk; sends need not wait for ready.
    void start() {
        connection_->setStateUpdateHandler([weak = this->weak_from_this()](NWConnection::State state) {
            onMain(weak, [state = std::move(state)](FramedConnection& self) { self.handleState(state); });
        });
        connection_->start(std::make_shared<Foundation::DispatchQueue>(
            Protocol::queueLabel, Foundation::QualityOfService::userInitiated));
        if (!isClosed_) {
            receiveNext();
        }
    }

    // Frames one message and hands it to the stream; returning means handed over, not delivered. Throws
    // `disconnected` when closed and `messageTooLarge` for an empty or oversized body (the connection stays
    // open), and the encoder's own failure unchanged.
    template <class Message> void send(const Message& message) {
        if (isClosed_) {
            throw Protocol::disconnected();
        }
        sendFrame(frame(message));
    }

    // One message framed for `sendFrame`: throws `messageTooLarge` for an empty or oversized body and the
    // encoder's own failure unchanged.
    template <class Message> static Foundation::Data frame(const Message& message) {
        std::string body = Protocol::encode(message);
        if (body.empty() || body.size() > maximumBodyLength) {
            throw Protocol::messageTooLarge();
        }
        auto length = static_cast<std::uint32_t>(body.size());
        const std::uint8_t header[headerLength] = {
            static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        // Filled once, not zeroed first and then overwritten.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
        Foundation::Data frame;
        frame.reserve(headerLength + body.size());
        frame.insert(frame.end(), header, header + headerLength);
        frame.insert(frame.end(), bytes, bytes + body.size());
        return frame;
    }

    // Hands a frame made by `frame` to the stream; throws `disconnected` when closed.
    void sendFrame(Foundation::Data frame) {
        if (isClosed_) {
            throw Protocol::disconnected();
        }
        std::size_t size = frame.size();
        unsent_->fetch_add(size, std::memory_order_relaxed);
        connection_->send(
            std::move(frame), NWConnection::ContentContext::defaultMessage(), true,
            NWConnection::SendCompletion::contentProcessed([weak = this->weak_from_this(), unsent = unsent_,
                                                            bound = unsentLimit_,
                                                            size](std::optional<NWError> error) {
                std::size_t before = unsent->fetch_sub(size, std::memory_order_relaxed);
                if (error) {
                    onMain(weak, [](FramedConnection& self) { self.close(Protocol::disconnected()); });
                } else if (bound && before > *bound && before - size <= *bound) {
                    onMain(weak, [](FramedConnection& self) { self.handleDrained(); });
                }
            }));
    }

    // Closes once: no state change is reported after this, the buffer goes, the callbacks are cleared, and
    // then the taken `onClose` hears `error`, before this returns. Messages already sent still go out, unless
    // more than the bound of unsent bytes waits for a peer that is not taking them.
    void close(Error error) { end(std::move(error), isBackedUp()); }

private:
    explicit FramedConnection(std::shared_ptr<NWConnection> connection)
        : connection_(std::move(connection)) {}

    // `close`, dropping the messages not yet out when `dropUnsent`.
    void end(Error error, bool dropUnsent) {
        if (isClosed_) {
            return;
        }
        isClosed_ = true;
        connection_->setStateUpdateHandler(nullptr);
        if (dropUnsent) {
            connection_->forceCancel();
        } else {
            connection_->cancel();
        }
        Foundation::Data().swap(buffer_);
        consumed_ = 0;
        inputHeld_ = false;
        auto closeHandler = std::exchange(onClose, nullptr);
        onMessage = nullptr;
        onReady = nullptr;
        onDrained = nullptr;
        if (closeHandler) {
            closeHandler(std::move(error));
        }
    }

    // Hands `work` to the main actor, where it runs only if the object is still there and open.
    template <class Work> static void onMain(const std::weak_ptr<FramedConnection>& weak, Work work) {
        Foundation::DispatchQueue::main().async([weak, work = std::move(work)]() mutable {
            auto self = weak.lock();
            if (self && !self->isClosed_) {
                work(*self);
            }
        });
    }

    Error endError() const { return ready_ ? Protocol::disconnected() : Protocol::unavailable(); }

    void handleState(const NWConnection::State& state) {
        switch (state.kind) {
        case NWConnection::State::Kind::ready:
            if (!std::exchange(ready_, true)) {
                // Called through a copy: the handler may close the connection, which clears `onReady`.
                if (auto handler = std::exchange(onReady, nullptr)) {
                    handler();
                }
            }
            break;
        case NWConnection::State::Kind::waiting:
        case NWConnection::State::Kind::failed:
            close(endError());
            break;
        case NWConnection::State::Kind::cancelled:
            close(Protocol::disconnected());
            break;
        case NWConnection::State::Kind::setup:
        case NWConnection::State::Kind::preparing:
            break;
        }
    }

    void receiveNext() {
        connection_->receive(1, chunkLength,
                             [weak = this->weak_from_this()](std::optional<Foundation::Data> content,
                                                             std::optional<NWConnection::ContentContext>,
                                                             bool isComplete, std::optional<NWError> error) {
                                 onMain(weak, [content = std::move(content), isComplete,
                                               failed = error.has_value()](FramedConnection& self) mutable {
                                     self.handleReceive(std::move(content), isComplete, failed);
                                 });
                             });
    }

    void handleReceive(std::optional<Foundation::Data> content, bool isComplete, bool failed) {
        if (content) {
            buffer_.insert(buffer_.end(), content->begin(), content->end());
        }
        if (!deliverFrames()) {
            return;
        }
        // An end that came behind frames still held is told once they are delivered.
        if (failed || (isComplete && !inputHeld_)) {
            close(endError());
            return;
        }
        inputEnded_ = isComplete;
        if (!inputHeld_) {
            receiveNext();
        }
    }

    void handleDrained() {
        if (isBackedUp()) {
            return;
        }
        if (std::exchange(inputHeld_, false)) {
            if (!deliverFrames()) {
                return;
            }
            if (inputEnded_ && !inputHeld_) {
                close(endError());
                return;
            }
            if (!inputHeld_) {
                receiveNext();
            }
        }
        // Called through a copy: the handler may close the connection, which clears `onDrained`.
        if (auto handler = onDrained) {
            handler();
        }
    }

    // Delivers every complete frame buffered, unless the peer's answers wait beyond the bound: then the rest
    // stays (at most a chunk besides the frame it ends in) and no more is read. False when closed meanwhile.
    bool deliverFrames() {
        while (buffer_.size() - consumed_ >= headerLength) {
            const std::uint8_t* header = buffer_.data() + consumed_;
            std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                                   (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
            // Judged as soon as the header is in, so no peer makes us hold more than one frame and one chunk.
            if (length == 0 || length > maximumBodyLength) {
                close(Protocol::messageTooLarge());
                return false;
            }
            if (isBackedUp()) {
                inputHeld_ = true;
                break;
            }
            if (buffer_.size() - consumed_ < headerLength + length) {
                break;
            }
            auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_ + headerLength);
            Foundation::Data body(begin, begin + length);
            consumed_ += headerLength + length;
            // Called through a copy: the handler may close the connection, which clears `onMessage`.
            if (auto handler = onMessage) {
                handler(std::move(body));
            }
            if (isClosed_) {
                return false;
            }
        }
        // The rest moves to the front once, however many frames the chunk held.
        if (consumed_ > 0) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
            consumed_ = 0;
        }
        // Not read while held: the peer's own writes wait in the system.
        if (!inputHeld_ && isBackedUp()) {
            inputHeld_ = true;
        }
        return true;
    }

    const std::shared_ptr<NWConnection> connection_;
    // Counted down by send completions, on the connection's queue.
    const std::shared_ptr<std::atomic<std::size_t>> unsent_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::optional<std::size_t> unsentLimit_;
    Foundation::Data buffer_;
    std::size_t consumed_ = 0;
    bool ready_ = false;
    bool isClosed_ = false;
    // Neither read nor delivered while the peer's answers wait beyond the bound.
    bool inputHeld_ = false;
    // The stream ended behind input still held.
    bool inputEnded_ = false;
};

} // namespace VantrelCLI
