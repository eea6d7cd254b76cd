/*
 * Carries a byte stream over a local Unix socket, with connecting, receiving, sending and ending
 * all run as jobs on one dispatch queue. Public calls go through perform, which holds them until
 * start supplies the queue and then posts them there. The pending receives and sends, the sources
 * and the ready, cancelling and ended flags belong to those jobs and take no lock, while mutex_
 * guards what other threads reach, such as queue_ and the operations held before start.
 * serveReceives and serveSends work through their lists until the socket would block, then arm a
 * source that calls them again. Failure and cancellation meet in endOnQueue, which closes the
 * socket, completes what is pending with an error and reports the last state.
 */
#include "Platform/Network/NWConnection.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/Files/FileDescriptor.hpp"
#include "Platform/Network/LocalSocketRegistry.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

using Foundation::Data;
using Network::detail::LocalSocketRegistry;

namespace {
constexpr std::size_t receiveScratchLength = 65'536;

// Where a receive reads before its content takes the bytes that came: one per thread, made once.
std::uint8_t* receiveScratch() {
    // The array is left uninitialised, so no time goes into zeroing it. Its bytes hold only until
    // the next read on the same thread, so they must be copied out before a completion runs.
    thread_local std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[receiveScratchLength]);
    return scratch.get();
}

// Process-wide user IDs to report in place of the real ones, keyed by listener path. Connections
// look here when they are accepted or connected, from whichever thread that happens on, hence its
// own mutex.
struct PresentedPeerUsers {
    std::mutex mutex;
    std::map<std::string, uid_t> byListenerPath;
};
PresentedPeerUsers& presentedPeerUsers() {
    static auto* presented = new PresentedPeerUsers();
    return *presented;
}
} // namespace

// Lives as long as the process, because send keeps only the address of a context until its queue
// is done with it. The other two shared contexts rely on the same.
const NWConnection::ContentContext& NWConnection::ContentContext::defaultMessage() {
    static const auto* context = new ContentContext("default", false);
    return *context;
}

const NWConnection::ContentContext& NWConnection::ContentContext::finalMessage() {
    static const auto* context = new ContentContext("final", true);
    return *context;
}

const NWConnection::ContentContext& NWConnection::ContentContext::defaultStream() {
    static const auto* context = new ContentContext("stream", true);
    return *context;
}

NWConnection::NWConnection(NWEndpoint endpoint, NWParameters parameters)
    : endpoint_(std::move(endpoint)), parameters_(std::move(parameters)) {
}

// Ownership by a shared_ptr is required: perform and start call shared_from_this to keep the
// connection alive while their jobs are queued.
std::shared_ptr<NWConnection> NWConnection::make(NWEndpoint to, NWParameters parameters) {
    return std::shared_ptr<NWConnection>(new NWConnection(std::move(to), std::move(parameters)));
}

// Wraps a socket that is already connected and enrolled in the registry under registryID; the
// connection leaves the registry with that ID when it closes. As socket_ is set from the
// beginning, starting skips connecting and goes straight to ready.
std::shared_ptr<NWConnection> NWConnection::accepted(int fd, std::uint64_t registryID, NWEndpoint peer,
                                                     const std::string& listenerPath) {
    auto connection = std::shared_ptr<NWConnection>(new NWConnection(std::move(peer), NWParameters::tcp()));
    connection->socket_ = std::make_shared<Foundation::FileDescriptor>(fd);
    connection->registryID_ = registryID;
    connection->notePeerUser(fd, listenerPath);
    return connection;
}

// Settles the peer's user once, when the connection is made: an entry for the listener path wins,
// otherwise the kernel's credentials are asked for. If that call fails the user stays empty. The
// two mutexes are taken one after the other, never nested, so no lock order arises between them.
void NWConnection::notePeerUser(int fd, const std::string& listenerPath) {
    std::optional<uid_t> user;
    {
        auto& presented = presentedPeerUsers();
        std::lock_guard lock(presented.mutex);
        if (auto entry = presented.byListenerPath.find(listenerPath);
            entry != presented.byListenerPath.end()) {
            user = entry->second;
        }
    }
    if (!user) {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
            length == sizeof credentials) {
            user = credentials.uid;
        }
    }
    std::lock_guard lock(mutex_);
    peerUserID_ = user;
}

std::optional<uid_t> NWConnection::peerUserID() const {
    std::lock_guard lock(mutex_);
    return peerUserID_;
}

// Affects connections made from now on; those already made keep the user they noted. An empty user
// removes the entry, so the kernel's answer counts again.
void NWConnection::presentPeersAsUser(const std::string& listenerPath, std::optional<uid_t> user) {
    auto& presented = presentedPeerUsers();
    std::lock_guard lock(presented.mutex);
    if (user) {
        presented.byListenerPath[listenerPath] = *user;
    } else {
        presented.byListenerPath.erase(listenerPath);
    }
}

NWConnection::~NWConnection() {
    // Nothing can be reported any more; the socket goes without waking anyone of ours for nothing.
    disarmSources();
    closeSocket();
}

NWConnection::State NWConnection::state() const {
    return states_.current();
}

std::shared_ptr<Foundation::DispatchQueue> NWConnection::queue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

void NWConnection::setStateUpdateHandler(std::function<void(State)> handler) {
    states_.setHandler(std::move(handler));
}

// Runs an operation on the connection's queue, or holds it until there is one. The lock covers
// only that choice and is released before the job is posted. After a cancel that came before
// start, operations are dropped without running.
void NWConnection::perform(std::function<void(NWConnection&)> operation) {
    std::shared_ptr<Foundation::DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (cancelledBeforeStart_) {
            return;
        }
        if (!queue_) {
            beforeStart_.push_back(std::move(operation));
            return;
        }
        queue = queue_;
    }
    queueJob(*queue, [self = shared_from_this(), operation = std::move(operation)] { operation(*self); });
}

void NWConnection::queueJob(Foundation::DispatchQueue& queue, Concurrency::Job job) {
    // The main actor holds no lock of ours between its jobs, and every job of the queue is short.
    if (Concurrency::MainActor::isIsolated()) {
        queue.asyncShort(std::move(job));
    } else {
        queue.async(std::move(job));
    }
}

void NWConnection::start(std::shared_ptr<Foundation::DispatchQueue> queue) {
    std::vector<std::function<void(NWConnection&)>> waiting;
    {
        std::lock_guard lock(mutex_);
        // Only the first start with a real queue counts. queue_ is never changed afterwards, which
        // is why jobs on the queue read it without the lock.
        if (queue_ || cancelledBeforeStart_ || !queue) {
            return;
        }
        queue_ = queue;
        waiting.swap(beforeStart_);
    }
    // Posted ahead of the held operations, so that they find the connection already ready, waiting
    // or failed.
    queueJob(*queue, [self = shared_from_this()] { self->startOnQueue(); });
    for (auto& operation : waiting) {
        queueJob(*queue, [self = shared_from_this(), operation = std::move(operation)] { operation(*self); });
    }
}

// Ends the connection gently: sends already accepted still go out, as cancelOnQueue arranges.
// Before start there is nothing to drain, so the held operations are discarded and the state
// becomes cancelled at once.
void NWConnection::cancel() {
    {
        std::unique_lock lock(mutex_);
        if (!queue_) {
            if (std::exchange(cancelledBeforeStart_, true)) {
                return;
            }
            beforeStart_.clear();
            states_.record(State::cancelled());
            lock.unlock();
            // Never started, so no queue touches the socket: an accepted one closes now.
            closeSocket();
            return;
        }
    }
    perform([](NWConnection& self) { self.cancelOnQueue(); });
}

// Unlike cancel, does not wait for pending sends: they complete with ECANCELED, even when a gentle
// cancel is already draining them.
void NWConnection::forceCancel() {
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        started = queue_ != nullptr;
    }
    if (!started) {
        cancel();
        return;
    }
    perform([](NWConnection& self) { self.endOnQueue(State::cancelled(), ECANCELED); });
}

void NWConnection::cancelOnQueue() {
    if (cancelling_) {
        return;
    }
    // Waiting for the sends makes sense only if they can move. A connection that is still waiting
    // for a listener is not ready, so it ends here even with sends queued.
    if (ended_ || !isReady_ || sends_.empty()) {
        endOnQueue(State::cancelled(), ECANCELED);
        return;
    }
    cancelling_ = true;
    // The sources hold the connection weakly, so without this reference to itself it could be
    // destroyed before the last bytes are written. endOnQueue lets it go.
    drainHold_ = shared_from_this();
    if (readSource_) {
        readSource_->cancel();
        readSource_ = nullptr;
    }
    auto receives = std::move(receives_);
    receives_.clear();
    for (auto& pending : receives) {
        pending.completion(std::nullopt, std::nullopt, false, NWError::posix(ECANCELED));
    }
    // Starts the drain now, including small sends held back by serveSendsSoon. If everything fits
    // into the socket, serveSends ends the connection within this call; otherwise the write source
    // carries on.
    serveSends();
}

void NWConnection::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                           ReceiveCompletion completion) {
    // A minimum of 0 would let a receive complete with no bytes as soon as the socket is empty. A
    // call with 0 and 0 therefore becomes 1 and 1, and the maximum is never below the minimum.
    std::size_t minimum = std::max<std::size_t>(minimumIncompleteLength, 1);
    std::size_t maximum = std::max(maximumLength, minimum);
    perform([minimum, maximum, completion = std::move(completion)](NWConnection& self) mutable {
        // After a failure the caller gets the error kept in the state; when the state holds none,
        // ECANCELED.
        if (self.ended_ || self.cancelling_) {
            auto error = self.state().error;
            completion(std::nullopt, std::nullopt, false, error ? *error : NWError::posix(ECANCELED));
            return;
        }
        self.receives_.push_back(PendingReceive{minimum, maximum, std::move(completion), {}});
        // With others ahead of it, the new receive only joins the list: the first one is already
        // waiting for the source or for the connection to become ready, and serving it reaches the
        // rest in order.
        if (self.receives_.size() == 1) {
            self.serveReceives();
        }
    });
}

// The content is taken over, but the context is kept by address and must outlive the send. Whether
// the call came from a main actor job is noted here, since the operation itself runs later.
void NWConnection::send(std::optional<Data> content, const ContentContext& context, bool isComplete,
                        SendCompletion completion) {
    // Asked in a job of the main actor, whose loop goes on to the jobs queued behind it.
    bool inMainActorJob = Concurrency::Executor::current() == &Concurrency::MainActor::shared();
    perform([content = std::move(content), context = &context, isComplete, inMainActorJob,
             completion = std::move(completion.completion_)](NWConnection& self) mutable {
        if (self.ended_ || self.cancelling_) {
            if (completion) {
                auto error = self.state().error;
                completion(error ? *error : NWError::posix(ECANCELED));
            }
            return;
        }
        std::size_t size = content ? content->size() : 0;
        self.sends_.push_back(PendingSend{content ? std::move(*content) : Data(), 0, context, isComplete,
                                          std::move(completion)});
        // If earlier sends are blocked, the write source will reach this one too. While a deferred
        // write is due, each new send must still pass through serveSendsSoon, so that its bytes
        // count towards the burst limit.
        if (self.sends_.size() == 1 || self.sendsServingSoon_) {
            self.serveSendsSoon(size, inMainActorJob);
        }
    });
}

// Makes one send complete with this error without being written, while the connection carries on.
// A second call before it is used replaces the first error.
void NWConnection::failNextSendCompletion(NWError error) {
    std::lock_guard lock(mutex_);
    failNextSend_ = std::move(error);
}

// The first job after start. Receives and sends made before the connection was ready are served as
// soon as it is, here for an accepted socket and in connectOnQueue for a new one.
void NWConnection::startOnQueue() {
    if (ended_) {
        return;
    }
    states_.report(State::preparing());
    if (socket_) {
        isReady_ = true;
        states_.report(State::ready());
        serveSends();
        serveReceives();
        return;
    }
    connectOnQueue();
}

// Makes, names and connects the socket. The order matters: the registry pairs two ends by their
// names and reads this end's name when connecting, so the bind must come first. The socket stays
// local until the connect succeeds, so each early return closes it.
void NWConnection::connectOnQueue() {
    sockaddr_un address{};
    socklen_t length = 0;
    if (endpoint_.kind() != NWEndpoint::Kind::unix || endpoint_.path().empty()) {
        endOnQueue(State::failed(NWError::posix(EINVAL)), NWError::posix(EINVAL));
        return;
    }
    if (!Network::detail::socketAddress(endpoint_.path(), address, length)) {
        endOnQueue(State::failed(NWError::posix(ENAMETOOLONG)), NWError::posix(ENAMETOOLONG));
        return;
    }
    auto socket = std::make_shared<Foundation::FileDescriptor>(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket->isValid()) {
        auto error = NWError::posix(errno);
        endOnQueue(State::failed(error), error);
        return;
    }
    // A name of our own, so that an accepted end of this process can tell which connection it serves.
    int bound = 0;
    if (parameters_.requiredLocalEndpoint) {
        sockaddr_un local{};
        socklen_t localLength = 0;
        bound = Network::detail::socketAddress(parameters_.requiredLocalEndpoint->path(), local, localLength)
                    ? ::bind(socket->get(), reinterpret_cast<const sockaddr*>(&local), localLength)
                    : (errno = ENAMETOOLONG, -1);
    } else {
        sockaddr_un autobind{};
        autobind.sun_family = AF_UNIX;
        // Passing only the length of the family field asks Linux to pick a free abstract name.
        bound = ::bind(socket->get(), reinterpret_cast<const sockaddr*>(&autobind), sizeof(sa_family_t));
    }
    // Both branches leave the reason in errno; a local path that is too long sets ENAMETOOLONG by
    // hand to fit this common check.
    if (bound != 0) {
        auto error = NWError::posix(errno);
        endOnQueue(State::failed(error), error);
        return;
    }
    int result = LocalSocketRegistry::shared().connect(socket->get(), address, length, registryID_);
    if (result == 0) {
        // Done before ready is reported, so that a state handler can already read peerUserID.
        notePeerUser(socket->get(), endpoint_.path());
        socket_ = std::move(socket);
        isReady_ = true;
        states_.report(State::ready());
        serveSends();
        serveReceives();
        return;
    }
    if (result == ENOENT || result == ECONNREFUSED || result == EAGAIN) {
        // Nobody listens (or the listener's queue is full): waiting, and never ready.
        states_.report(State::waiting(NWError::posix(result)));
        // The socket closes here and no new attempt is made. Queued sends and receives stay
        // pending until the connection is cancelled.
        return;
    }
    auto error = NWError::posix(result);
    endOnQueue(State::failed(error), error);
}

// Completes receives in order until the socket is empty, then leaves the first one, with whatever
// it has gathered, to the read source. Completions that ask for more only post a job through
// perform, so the list is not extended in the middle of the loop.
void NWConnection::serveReceives() {
    auto& registry = LocalSocketRegistry::shared();
    while (!receives_.empty()) {
        auto& pending = receives_.front();
        // Checked before anything else, so that once the stream has ended each remaining or later
        // receive completes at once. The first may carry bytes that fell short of its minimum; the
        // others get no content.
        if (inputEnded_) {
            auto taken = std::move(pending);
            receives_.pop_front();
            std::optional<Data> content;
            if (!taken.content.empty()) {
                content = std::move(taken.content);
            }
            taken.completion(std::move(content), ContentContext::defaultStream(), true, std::nullopt);
            continue;
        }
        if (!isReady_ || ended_) {
            return;
        }
        // Read through the thread's scratch buffer: the content grows by what arrived, never by a zeroed maximum.
        std::size_t wanted = std::min(pending.maximum - pending.content.size(), receiveScratchLength);
        std::uint8_t* scratch = receiveScratch();
        ssize_t count = registry.receive(registryID_, socket_->get(), scratch, wanted);
        int error = errno;
        if (count > 0) {
            pending.content.insert(pending.content.end(), scratch, scratch + count);
            // A full scratch buffer may have left more behind, up to the maximum.
            bool more = static_cast<std::size_t>(count) == wanted && pending.content.size() < pending.maximum;
            // With a minimum of 1 and a maximum of 100,000, a first read that fills all 65,536
            // bytes does not complete the receive; the next asks for the remaining 34,464. If that
            // finds nothing, the EAGAIN branch below completes it with the 65,536 it has.
            if (!more && pending.content.size() >= pending.minimum) {
                completeFirstReceive();
            }
            continue;
        }
        // Zero can only mean the end of the stream, because at least one byte is asked for: a
        // receive that has reached its maximum has already been completed.
        if (count == 0) {
            inputEnded_ = true;
            continue;
        }
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (pending.content.size() >= pending.minimum) {
                completeFirstReceive();
                continue;
            }
            armReadSource();
            return;
        }
        // The receive that met the error still hands over the bytes it had gathered. It leaves the
        // list first, so endOnQueue does not complete it a second time.
        auto failure = NWError::posix(error);
        auto taken = std::move(pending);
        receives_.pop_front();
        std::optional<Data> content;
        if (!taken.content.empty()) {
            content = std::move(taken.content);
        }
        taken.completion(std::move(content), ContentContext::defaultMessage(), false, failure);
        endOnQueue(State::failed(failure), failure);
        return;
    }
    // Nothing asked for: the socket is not watched until the next receive, which resumes the same source.
    if (readSource_) {
        readSource_->suspend();
    }
}

void NWConnection::completeFirstReceive() {
    // Taken off the list before its completion runs, which makes references to the front entry
    // invalid; the loop in serveReceives fetches the front again after each call.
    auto taken = std::move(receives_.front());
    receives_.pop_front();
    taken.completion(std::move(taken.content), ContentContext::defaultMessage(), false, std::nullopt);
}

// Gathers small sends made in one main actor job into a single write, by waiting until the main
// queue gets to a job posted behind the current ones. With sends of 10,000 bytes, six (60,000)
// wait and the seventh (70,000) makes all of them go at once. Sends from elsewhere, or before the
// connection is ready, go directly to serveSends.
void NWConnection::serveSendsSoon(std::size_t queuedBytes, bool inMainActorJob) {
    // Each write wakes the reader at the other end; a burst's larger sends go at once, so that a transfer
    // streams and what waits stays small.
    constexpr std::size_t burstBytes = 65'536;
    bytesServedSoon_ += queuedBytes;
    if (isReady_ && bytesServedSoon_ < burstBytes && inMainActorJob &&
        Concurrency::Runtime::isMainThread()) {
        if (!std::exchange(sendsServingSoon_, true)) {
            Foundation::DispatchQueue::main().async([self = shared_from_this(), queue = queue_] {
                queueJob(*queue, [self] {
                    // A send that went over the limit in the meantime has cleared the flag and
                    // written everything, so there is nothing left to do here.
                    if (std::exchange(self->sendsServingSoon_, false)) {
                        self->bytesServedSoon_ = 0;
                        self->serveSends();
                    }
                });
            });
        }
        return;
    }
    sendsServingSoon_ = false;
    bytesServedSoon_ = 0;
    serveSends();
}

// Writes pending sends in order, and completes each once the socket has taken all its bytes, which
// does not mean that the peer has read them. It can be called at any time on the queue: it does
// nothing to the sends until the connection is ready, and picks up a partly written one at its
// offset.
void NWConnection::serveSends() {
    // Parts gathered into one write.
    constexpr std::size_t maximumParts = 64;
    auto& registry = LocalSocketRegistry::shared();
    while (!sends_.empty() && isReady_ && !ended_) {
        auto& pending = sends_.front();
        std::optional<NWError> injected;
        // Only a send with no byte written may take the injected error; one that is partly or
        // wholly on its way has an offset above zero and is passed over.
        if (pending.offset == 0) {
            std::lock_guard lock(mutex_);
            injected = std::exchange(failNextSend_, std::nullopt);
        }
        if (injected) {
            auto taken = std::move(pending);
            sends_.pop_front();
            if (taken.completion) {
                taken.completion(injected);
            }
            continue;
        }
        if (pending.offset < pending.content.size()) {
            // The sends queued behind it go in the same write, up to one that ends the stream.
            iovec parts[maximumParts];
            std::size_t partCount = 0;
            for (auto next = sends_.begin(); next != sends_.end() && partCount < maximumParts; ++next) {
                if (next->offset < next->content.size()) {
                    parts[partCount++] =
                        iovec{next->content.data() + next->offset, next->content.size() - next->offset};
                }
                // Bytes of later sends must not be written ahead of the shutdown that this send
                // brings about.
                if (next->isComplete && next->context->isFinal()) {
                    break;
                }
            }
            ssize_t count = registry.send(registryID_, socket_->get(), parts, partCount);
            int error = errno;
            if (count > 0) {
                auto written = static_cast<std::size_t>(count);
                // Spreads the written bytes over the sends in list order. For sends of 10 and 20
                // bytes and a write of 25, the offsets become 10 and 15; the next turn completes
                // the first, and the one after writes the remaining 5.
                for (auto next = sends_.begin(); next != sends_.end() && written > 0; ++next) {
                    auto taken = std::min(written, next->content.size() - next->offset);
                    next->offset += taken;
                    written -= taken;
                }
                continue;
            }
            if (count < 0 && error == EINTR) {
                continue;
            }
            if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
                armWriteSource();
                return;
            }
            // A write that takes nothing yet reports no error would loop without end, so it is
            // treated as EIO.
            auto failure = NWError::posix(count < 0 ? error : EIO);
            auto taken = std::move(pending);
            sends_.pop_front();
            if (taken.completion) {
                taken.completion(failure);
            }
            endOnQueue(State::failed(failure), failure);
            return;
        }
        auto taken = std::move(pending);
        sends_.pop_front();
        // The send has left no bytes behind by now, so the peer reads everything before it sees
        // the end of the stream. Reading on this side goes on.
        if (taken.isComplete && taken.context->isFinal()) {
            registry.shutdownWrite(registryID_, socket_->get());
        }
        if (taken.completion) {
            taken.completion(std::nullopt);
        }
    }
    // A socket with room stays writable, so a source left armed would keep firing with nothing to
    // write. The next send that blocks makes a new one.
    if (sends_.empty() && writeSource_) {
        writeSource_->cancel();
        writeSource_ = nullptr;
    }
    // The end of a gentle cancel: the last send is out, and the connection can close.
    if (cancelling_ && sends_.empty() && !ended_) {
        endOnQueue(State::cancelled(), ECANCELED);
    }
}

void NWConnection::armReadSource() {
    if (readSource_) {
        readSource_->resume();
        return;
    }
    readSource_ = Foundation::DispatchSource::makeReadSource(socket_->get(), *queue_);
    readSource_->runShortHandlersWhereSeen();
    // The connection owns the source, so a strong reference here would form a cycle and keep both
    // alive.
    readSource_->setEventHandler([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->serveReceives();
        }
    });
    // The descriptor and the queue stay until the source is done with them.
    readSource_->setCancelHandler([socket = socket_, queue = queue_] {});
    readSource_->resume();
}

void NWConnection::armWriteSource() {
    if (writeSource_) {
        return;
    }
    // The socket is already watched for reading; writes are watched through a duplicate.
    auto duplicate =
        std::make_shared<Foundation::FileDescriptor>(::fcntl(socket_->get(), F_DUPFD_CLOEXEC, 0));
    // Without a source the blocked sends would never be taken up again, so the connection fails.
    if (!duplicate->isValid()) {
        auto failure = NWError::posix(errno);
        endOnQueue(State::failed(failure), failure);
        return;
    }
    writeSource_ = Foundation::DispatchSource::makeWriteSource(duplicate->get(), *queue_);
    writeSource_->runShortHandlersWhereSeen();
    writeSource_->setEventHandler([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->serveSends();
        }
    });
    // Keeps the duplicate open until the source has finished with it, then closes it by letting go
    // of the last reference.
    writeSource_->setCancelHandler([duplicate, queue = queue_] {});
    writeSource_->resume();
}

void NWConnection::disarmSources() {
    if (readSource_) {
        readSource_->cancel();
        readSource_ = nullptr;
    }
    if (writeSource_) {
        writeSource_->cancel();
        writeSource_ = nullptr;
    }
}

void NWConnection::closeSocket() {
    if (socket_) {
        // The registry must forget the ID while the descriptor is still open: it shuts the socket
        // down by number, and a closed number could already belong to another file. Clearing
        // socket_ makes a second call harmless.
        LocalSocketRegistry::shared().leave(registryID_, socket_->get());
        socket_ = nullptr;
    }
}

void NWConnection::endOnQueue(State final, const NWError& pendingError) {
    endOnQueue(std::move(final), &pendingError, 0);
}

void NWConnection::endOnQueue(State final, int pendingCode) {
    endOnQueue(std::move(final), nullptr, pendingCode);
}

// The common end of failure, cancel and forced cancel. It can run twice, first for a failure and
// then for a cancel, which finds nothing left to close or complete and only moves the state to
// cancelled. Exactly one source of the error is given: a ready one, or a code to make it from.
void NWConnection::endOnQueue(State final, const NWError* pendingError, int pendingCode) {
    if (state().kind == State::Kind::cancelled) {
        return;
    }
    bool wasEnded = std::exchange(ended_, true);
    isReady_ = false;
    disarmSources();
    closeSocket();
    // Both lists are emptied before any completion runs, so nothing can be completed twice.
    auto receives = std::move(receives_);
    auto sends = std::move(sends_);
    receives_.clear();
    sends_.clear();
    // An error made from its code is only made when something is still pending: its text is a lookup.
    std::optional<NWError> made;
    if (pendingError == nullptr && (!receives.empty() || !sends.empty())) {
        pendingError = &made.emplace(NWError::posix(pendingCode));
    }
    // pendingError may still be null here, but only when both lists are empty, and then neither
    // loop reads it.
    for (auto& pending : receives) {
        pending.completion(std::nullopt, std::nullopt, false, *pendingError);
    }
    for (auto& pending : sends) {
        if (pending.completion) {
            pending.completion(*pendingError);
        }
    }
    // A connection cancelled while its sends went out ends as cancelled, whatever stopped them.
    if (std::exchange(cancelling_, false)) {
        final = State::cancelled();
    }
    // A failed connection reports `cancelled` once cancelled, and nothing else.
    if (!wasEnded || final.kind == State::Kind::cancelled) {
        // Reported after the pending completions have been called, so the last state follows their
        // errors.
        states_.report(std::move(final));
    }
    // The hold goes on the queue, after whatever of this object is still running.
    if (drainHold_) {
        queue_->asyncShort([hold = std::move(drainHold_)] {});
    }
}
