#pragma once

#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/DispatchSource.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Network/NWEndpoint.hpp"
#include "Platform/Network/NWError.hpp"
#include "Platform/Network/NWParameters.hpp"
#include "Platform/Network/StateReporter.hpp"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Foundation {
class FileDescriptor;
}

// A byte-stream connection over a real non-blocking local socket. Everything it reports (state changes,
// receive and send completions) runs on the queue it was started on; its operations may be called from any
// thread. When the queue is idle, an operation called on the main actor runs there as the queue's, and a ready
// socket is served on the thread that saw it, saving thread wake-ups: handlers must be short and never block.
//
// Connecting to a path where nobody listens leaves the connection waiting (with the connect error): it never
// becomes ready. A connection is started once; after `cancel()` it reports `cancelled`, and completions still
// pending report `ECANCELED`. Cancelling is graceful: sends queued before it still go out (as the peer takes
// them) before the socket closes; `forceCancel()` drops them.
class NWConnection : public std::enable_shared_from_this<NWConnection> {
public:
    struct State {
        enum class Kind { setup, waiting, preparing, ready, failed, cancelled };

        Kind kind = Kind::setup;
        // The reason of `waiting` and `failed`.
        std::optional<NWError> error;

        static State setup() { return {Kind::setup, std::nullopt}; }
        static State waiting(NWError error) { return {Kind::waiting, std::move(error)}; }
        static State preparing() { return {Kind::preparing, std::nullopt}; }
        static State ready() { return {Kind::ready, std::nullopt}; }
        static State failed(NWError error) { return {Kind::failed, std::move(error)}; }
        static State cancelled() { return {Kind::cancelled, std::nullopt}; }

        friend bool operator==(const State&, const State&) = default;
    };

    // What a piece of content belongs to. Over a stream only `finalMessage` means anything: sent complete, it
    // ends the connection's output once its bytes are out.
    class ContentContext {
    public:
        static const ContentContext& defaultMessage();
        static const ContentContext& finalMessage();
        static const ContentContext& defaultStream();

        const std::string& identifier() const noexcept { return identifier_; }
        bool isFinal() const noexcept { return isFinal_; }

    private:
        ContentContext(std::string identifier, bool isFinal)
            : identifier_(std::move(identifier)), isFinal_(isFinal) {}
        std::string identifier_;
        bool isFinal_;
    };

    // How the caller hears of a send: `contentProcessed` once the bytes are handed to the system (or the send
    // failed), `idempotent` not at all.
    class SendCompletion {
    public:
        static SendCompletion contentProcessed(std::function<void(std::optional<NWError>)> completion) {
            return SendCompletion(std::move(completion));
        }
        static SendCompletion idempotent() { return SendCompletion(nullptr); }

    private:
        friend class NWConnection;
        explicit SendCompletion(std::function<void(std::optional<NWError>)> completion)
            : completion_(std::move(completion)) {}
        std::function<void(std::optional<NWError>)> completion_;
    };

    // Content (or none), its context, whether the stream has ended (`isComplete`), and the failure if any.
    using ReceiveCompletion = std::function<void(
        std::optional<Foundation::Data>, std::optional<ContentContext>, bool, std::optional<NWError>)>;

    static std::shared_ptr<NWConnection> make(NWEndpoint to, NWParameters parameters);
    ~NWConnection();
    NWConnection(const NWConnection&) = delete;
    NWConnection& operator=(const NWConnection&) = delete;

    // For a connection accepted by a listener: the peer's name (an unnamed peer has an empty path).
    const NWEndpoint& endpoint() const noexcept { return endpoint_; }
    const NWParameters& parameters() const noexcept { return parameters_; }
    State state() const;
    // The queue given to `start`, or none before.
    std::shared_ptr<Foundation::DispatchQueue> queue() const;

    // Set or clear (with an empty function) from any thread; a change already on its way may still arrive.
    void setStateUpdateHandler(std::function<void(State)> handler);

    void start(std::shared_ptr<Foundation::DispatchQueue> queue);
    // Receives end at once; the connection reports `cancelled` once the sends queued before it are out (or
    // can no longer go), keeping itself alive until then.
    void cancel();
    // Ends at once: queued sends report `ECANCELED`.
    void forceCancel();

    // Completes once at least `minimumIncompleteLength` (at least 1) and at most `maximumLength` bytes have
    // arrived, or the stream ended (then with what came and `isComplete`), or the connection failed. Receives
    // complete one after another in the order asked.
    void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                 ReceiveCompletion completion);
    // Queues the content behind earlier sends; sends made before the connection is ready wait for it.
    void send(std::optional<Foundation::Data> content, const ContentContext& context, bool isComplete,
              SendCompletion completion);

    // Test control: the next send is dropped and its completion reports `error`.
    void failNextSendCompletion(NWError error);

    // The user id of the process at the other end, as the system tells it (`SO_PEERCRED`): known once the
    // connection is made (an accepted one at once), else none.
    std::optional<uid_t> peerUserID() const;
    // Test control: connections made to, or accepted by, a listener on `listenerPath` see their peer as
    // `user` (none restores the truth), since a test cannot run a peer as another user.
    static void presentPeersAsUser(const std::string& listenerPath, std::optional<uid_t> user);

private:
    friend class NWListener;

    struct PendingReceive {
        std::size_t minimum;
        std::size_t maximum;
        ReceiveCompletion completion;
        Foundation::Data content;
    };
    struct PendingSend {
        Foundation::Data content;
        std::size_t offset = 0;
        const ContentContext* context;
        bool isComplete;
        std::function<void(std::optional<NWError>)> completion;
    };

    NWConnection(NWEndpoint endpoint, NWParameters parameters);
    // A connection on an accepted socket, enrolled in the local registry under `registryID`; an accepted
    // socket is named after its listener, at `listenerPath`.
    static std::shared_ptr<NWConnection> accepted(int fd, std::uint64_t registryID, NWEndpoint peer,
                                                  const std::string& listenerPath);

    // Runs `operation` on the queue; before `start`, once started. Called on the main actor, an idle queue
    // runs it there at once.
    void perform(std::function<void(NWConnection&)> operation);
    static void queueJob(Foundation::DispatchQueue& queue, Concurrency::Job job);

    // On the queue only.
    void startOnQueue();
    void connectOnQueue();
    void serveReceives();
    // Completes the first pending receive with the content it holds.
    void completeFirstReceive();
    void serveSends();
    // Serves a send just queued (on a connection neither ended nor cancelling) or, when it was asked for in a
    // job of the main actor, once the jobs queued there before have run: the small sends of one burst go out
    // together.
    void serveSendsSoon(std::size_t queuedBytes, bool inMainActorJob);
    void armReadSource();
    void armWriteSource();
    void disarmSources();
    void closeSocket();
    void cancelOnQueue();
    // Ends the connection; what is still pending fails with `pendingError`, or with the POSIX error
    // `pendingCode`.
    void endOnQueue(State final, const NWError& pendingError);
    void endOnQueue(State final, int pendingCode);
    void endOnQueue(State final, const NWError* pendingError, int pendingCode);
    // Reads the peer's user from the connected socket, under `presentPeersAsUser`.
    void notePeerUser(int fd, const std::string& listenerPath);

    const NWEndpoint endpoint_;
    const NWParameters parameters_;

    Network::detail::StateReporter<State> states_;
    mutable std::mutex mutex_;
    std::shared_ptr<Foundation::DispatchQueue> queue_;
    std::vector<std::function<void(NWConnection&)>> beforeStart_;
    bool cancelledBeforeStart_ = false;
    std::optional<NWError> failNextSend_;
    std::optional<uid_t> peerUserID_;

    // Confined to the queue.
    std::shared_ptr<Foundation::FileDescriptor> socket_;
    std::uint64_t registryID_ = 0;
    bool isReady_ = false;
    bool ended_ = false;
    bool inputEnded_ = false;
    std::deque<PendingReceive> receives_;
    std::deque<PendingSend> sends_;
    // A serving of the sends is queued on the main actor, for this many bytes queued since.
    bool sendsServingSoon_ = false;
    std::size_t bytesServedSoon_ = 0;
    std::shared_ptr<Foundation::DispatchSourceRead> readSource_;
    std::shared_ptr<Foundation::DispatchSourceWrite> writeSource_;
    // Cancelled while sends were still queued: they go out first, with the connection holding itself.
    bool cancelling_ = false;
    std::shared_ptr<NWConnection> drainHold_;
};
