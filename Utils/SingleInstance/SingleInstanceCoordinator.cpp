#include "Utils/SingleInstance/SingleInstanceCoordinator.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Darwin/Sockets.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Utils {

using Concurrency::Runtime;
using CoreSupport::Logger::error;

namespace {

constexpr std::string_view relaunchMessage = "relaunch\n";
constexpr std::size_t maximumMessageBytes = 64;
constexpr std::size_t socketPathCapacity = 104;
constexpr int forwardingAttempts = 10;
constexpr double forwardingPause = 0.1;

std::string errorText(int number) {
    return std::strerror(number);
}

std::optional<std::string> infoText(const char* key) {
    if (auto value = Foundation::Bundle::main().objectForInfoDictionaryKey(key)) {
        if (const auto* text = value->getIf<std::string>()) {
            return *text;
        }
    }
    return std::nullopt;
}

Foundation::URL defaultBaseDirectory(Foundation::FileManager& fileManager) {
    auto found = fileManager.urls(Foundation::SearchPathDirectory::applicationSupportDirectory,
                                  Foundation::SearchPathDomainMask::userDomainMask);
    auto support = !found.empty() ? found.front()
                                  : fileManager.homeDirectoryForCurrentUser().appendingPathComponent(
                                        "Library/Application Support", true);
    auto name = infoText("CFBundleName");
    if (!name) {
        name = infoText("CFBundleDisplayName");
    }
    return support.appendingPathComponent(name.value_or("Vantrel"), true);
}

std::string listenerQueueLabel() {
    auto identifier = Foundation::Bundle::main().bundleIdentifier();
    return identifier.value_or("app.vantrel") + ".single-instance";
}

// The Mac has neither SOCK_CLOEXEC nor accept4: a socket is made close-on-exec (so that children such as the
// restart shell do not inherit it) and, where asked, non-blocking once it exists.
bool setDescriptorFlags(int descriptor, bool nonBlocking) {
    if (::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) {
        return false;
    }
    int flags = ::fcntl(descriptor, F_GETFL);
    return !nonBlocking || (flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0);
}

// Blocks the calling thread on the runtime's clock (virtual in tests).
void pause(double seconds) {
    Foundation::DispatchSemaphore never(0);
    never.wait(Foundation::DispatchTime::after(seconds));
}

} // namespace

// The peers being served by one listening session, so that `stop` can end them.
struct SingleInstanceCoordinator::Peers {
    std::mutex mutex;
    Concurrency::Duration deadline;
    bool stopped = false;
    std::vector<std::shared_ptr<PeerConnection>> connections;
};

// One accepted peer: collects its bytes until a line end, its end of file, 64 bytes or its deadline, then
// hands the text on. Runs on the listener queue only, apart from `stop` cancelling its source and timer.
struct SingleInstanceCoordinator::PeerConnection : std::enable_shared_from_this<PeerConnection> {
    int socketDescriptor;
    std::shared_ptr<Foundation::DispatchQueue> queue;
    std::function<void()> onSecondaryLaunch;
    std::weak_ptr<Peers> peers;
    std::shared_ptr<Foundation::DispatchSourceRead> source;
    Runtime::TimerID deadline = 0;
    std::string received;
    bool finished = false;

    static void serve(int socketDescriptor, const std::shared_ptr<Foundation::DispatchQueue>& queue,
                      const std::function<void()>& onSecondaryLaunch, const std::shared_ptr<Peers>& peers) {
        auto connection = std::make_shared<PeerConnection>();
        connection->socketDescriptor = socketDescriptor;
        connection->queue = queue;
        connection->onSecondaryLaunch = onSecondaryLaunch;
        connection->peers = peers;
        std::weak_ptr<PeerConnection> weak = connection;
        connection->source = Foundation::DispatchSource::makeReadSource(socketDescriptor, *queue);
        connection->source->setEventHandler([weak] {
            if (auto self = weak.lock()) {
                self->readAvailable();
            }
        });
        // The queue stays alive until the descriptor is closed on it.
        connection->source->setCancelHandler([socketDescriptor, queue] { ::close(socketDescriptor); });
        connection->deadline = Runtime::scheduleTimer(Runtime::now() + peers->deadline, [weak] {
            if (auto self = weak.lock()) {
                self->queue->async([self] {
                    self->readAvailable();
                    self->finish();
                });
            }
        });
        {
            std::lock_guard lock(peers->mutex);
            if (!peers->stopped) {
                peers->connections.push_back(connection);
                connection->source->resume();
                return;
            }
        }
        connection->end();
    }

    void readAvailable() {
        char buffer[maximumMessageBytes];
        while (!finished && received.size() < maximumMessageBytes) {
            ssize_t count = ::read(socketDescriptor, buffer, maximumMessageBytes - received.size());
            if (count > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
                if (received.find('\n') != std::string::npos) {
                    break;
                }
            } else if (count == 0) {
                break; // the peer has sent all it will
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EWOULDBLOCK || errno == EAGAIN) {
                return; // more may come before the deadline
            } else {
                received.clear(); // a failed read is ignored
                break;
            }
        }
        finish();
    }

    void finish() {
        if (finished) {
            return;
        }
        finished = true;
        end();
        if (auto shared = peers.lock()) {
            std::lock_guard lock(shared->mutex);
            std::erase(shared->connections, shared_from_this());
        }
        if (received.empty()) {
            return;
        }
        auto text = Foundation::trimmingWhitespacesAndNewlines(Foundation::decodingUTF8(received));
        if (text == Foundation::trimmingWhitespacesAndNewlines(relaunchMessage)) {
            onSecondaryLaunch();
        } else {
            error("Received unknown secondary launch intent.", text);
        }
    }

    // Thread-safe: stops watching and closes the descriptor (on the queue).
    void end() {
        Runtime::cancelTimer(deadline);
        source->cancel();
    }
};

SingleInstanceCoordinator::SingleInstanceCoordinator(Foundation::FileManager& fileManager)
    : SingleInstanceCoordinator(fileManager, defaultBaseDirectory(fileManager)) {
}

SingleInstanceCoordinator::SingleInstanceCoordinator(Foundation::FileManager& fileManager,
                                                     Foundation::URL baseDirectoryURL)
    : fileManager_(fileManager), baseDirectoryURL_(std::move(baseDirectoryURL)),
      lockFileURL_(baseDirectoryURL_.appendingPathComponent("single-instance.lock", false)),
      socketURL_(baseDirectoryURL_.appendingPathComponent("si.sock", false)),
      listenerQueue_(std::make_shared<Foundation::DispatchQueue>(listenerQueueLabel())) {
}

SingleInstanceCoordinator::~SingleInstanceCoordinator() {
    stop();
}

bool SingleInstanceCoordinator::claimPrimaryOrForward() {
    if (lockFileDescriptor_ >= 0) {
        lastClaimOutcome_ = ClaimOutcome::primary;
        return true;
    }
    if (!ensureBaseDirectory()) {
        lastClaimOutcome_ = ClaimOutcome::stateFolderUnavailable;
        return false;
    }
    if (tryAcquirePrimaryLock()) {
        lastClaimOutcome_ = ClaimOutcome::primary;
        return true;
    }
    // No lock file to open is no running owner either.
    if (!fileManager_.fileExists(lockFileURL_)) {
        lastClaimOutcome_ = ClaimOutcome::lockUnavailable;
        return false;
    }
    if (forwardToPrimary()) {
        lastClaimOutcome_ = ClaimOutcome::forwarded;
        return false;
    }
    // The owner may have ended meanwhile.
    if (tryAcquirePrimaryLock()) {
        lastClaimOutcome_ = ClaimOutcome::primary;
        return true;
    }
    // A lock that could not be opened or taken for another reason than its owner is no owner that refused.
    if (lockError_) {
        lastClaimOutcome_ = ClaimOutcome::lockUnavailable;
        return false;
    }
    error("Single-instance owner is alive but did not accept relaunch forwarding.");
    lastClaimOutcome_ = ClaimOutcome::forwardRefused;
    return false;
}

bool SingleInstanceCoordinator::ensureBaseDirectory() {
    try {
        fileManager_.createDirectory(baseDirectoryURL_, true);
        return true;
    } catch (const Foundation::Error& failure) {
        error("Failed to create single-instance directory.", failure.errorDescription());
        return false;
    }
}

bool SingleInstanceCoordinator::tryAcquirePrimaryLock() {
    // Close-on-exec: children such as the restart shell must not inherit the descriptor or the lock.
    int descriptor = Foundation::openFile(lockFileURL_.path(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        lockError_ = errno;
        error("Failed to open single-instance lock file.", errorText(errno));
        return false;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        int failure = errno;
        ::close(descriptor);
        if (failure != EWOULDBLOCK && failure != EAGAIN) {
            lockError_ = failure;
            error("Failed to acquire single-instance lock.", errorText(failure));
        } else {
            lockError_.reset(); // another process holds the lock
        }
        return false;
    }
    lockError_.reset();
    lockFileDescriptor_ = descriptor;
    auto content = std::to_string(Foundation::ProcessInfo::processInfo().processIdentifier()) + "\n";
    // The owner's identifier is advisory: a failure here does not cost the lock.
    [[maybe_unused]] int truncated = ::ftruncate(descriptor, 0);
    ::lseek(descriptor, 0, SEEK_SET);
    [[maybe_unused]] ssize_t written = ::write(descriptor, content.data(), content.size());
    ::fsync(descriptor);
    return true;
}

void SingleInstanceCoordinator::cleanupSocketFile() {
    if (!fileManager_.fileExists(socketURL_)) {
        return;
    }
    try {
        fileManager_.removeItem(socketURL_);
    } catch (const Foundation::Error& failure) {
        error("Failed to remove stale single-instance socket file.", failure.errorDescription());
    }
}

bool SingleInstanceCoordinator::forwardToPrimary() {
    for (int attempt = 0; attempt < forwardingAttempts; ++attempt) {
        if (sendSecondaryLaunch()) {
            return true;
        }
        if (auto owner = ownerProcessIdentifier()) {
            if (::kill(*owner, 0) != 0 && errno != EPERM) {
                return false; // the owner is gone
            }
        }
        // A primary that is still starting may not listen yet.
        pause(forwardingPause);
    }
    return false;
}

std::optional<int> SingleInstanceCoordinator::ownerProcessIdentifier() const {
    auto contents = fileManager_.contents(lockFileURL_);
    if (!contents) {
        return std::nullopt;
    }
    auto text = Foundation::trimmingWhitespacesAndNewlines(Foundation::decodingUTF8(contents->view()));
    return Foundation::integerValue<int>(text);
}

bool SingleInstanceCoordinator::sendSecondaryLaunch() {
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0) {
        error("Failed to create forwarding socket.", errorText(errno));
        return false;
    }
    // No signal when the primary has already closed its end: that is a failed write like any other.
    const int noSignal = 1;
    if (!setDescriptorFlags(descriptor, false) ||
        Darwin::setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, &noSignal, sizeof noSignal) != 0) {
        error("Failed to create forwarding socket.", errorText(errno));
        ::close(descriptor);
        return false;
    }
    if (!withSocketAddress(descriptor, ::connect)) {
        ::close(descriptor); // nobody listens (yet)
        return false;
    }
    ssize_t written = Darwin::send(descriptor, relaunchMessage.data(), relaunchMessage.size(), 0);
    bool delivered = written == static_cast<ssize_t>(relaunchMessage.size());
    if (!delivered) {
        error("Failed to write relaunch intent to single-instance socket.", errorText(errno));
    }
    ::close(descriptor);
    return delivered;
}

bool SingleInstanceCoordinator::withSocketAddress(int socketDescriptor,
                                                  int (*socketFunction)(int, const sockaddr*, socklen_t)) {
    auto path = socketURL_.path();
    // The platform's address holds 104 bytes of path, its terminating zero included.
    if (path.size() + 1 > socketPathCapacity) {
        error("Single-instance socket path is too long.", path);
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return socketFunction(socketDescriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

void SingleInstanceCoordinator::startListening(std::function<void()> onSecondaryLaunch) {
    if (lockFileDescriptor_ < 0 || listenerSource_) {
        return;
    }
    if (!ensureBaseDirectory()) {
        return;
    }
    cleanupSocketFile();
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0) {
        error("Failed to create single-instance socket.", errorText(errno));
        return;
    }
    if (!setDescriptorFlags(descriptor, true)) {
        error("Failed to mark single-instance socket as non-blocking.", errorText(errno));
        ::close(descriptor);
        return;
    }
    // The socket file is created owner-only; it is never reachable by others, not even for a moment.
    mode_t previousMask = ::umask(0077);
    bool bound = withSocketAddress(descriptor, ::bind);
    int bindError = errno;
    ::umask(previousMask);
    if (!bound) {
        error("Failed to bind single-instance socket.", errorText(bindError));
        ::close(descriptor);
        cleanupSocketFile();
        return;
    }
    if (::listen(descriptor, 8) != 0) {
        error("Failed to listen on single-instance socket.", errorText(errno));
        ::close(descriptor);
        cleanupSocketFile();
        return;
    }
    serverSocketDescriptor_ = descriptor;
    peers_ = std::make_shared<Peers>();
    peers_->deadline = peerDeadline_;
    listenerSource_ = Foundation::DispatchSource::makeReadSource(descriptor, *listenerQueue_);
    listenerSource_->setEventHandler(
        [descriptor, onSecondaryLaunch = std::move(onSecondaryLaunch), queue = listenerQueue_,
         peers = peers_] { acceptAvailableConnections(descriptor, onSecondaryLaunch, queue, peers); });
    listenerSource_->setCancelHandler([descriptor, queue = listenerQueue_] { ::close(descriptor); });
    listenerSource_->resume();
}

void SingleInstanceCoordinator::acceptAvailableConnections(
    int socketDescriptor, const std::function<void()>& onSecondaryLaunch,
    const std::shared_ptr<Foundation::DispatchQueue>& queue, const std::shared_ptr<Peers>& peers) {
    while (true) {
        int client = ::accept(socketDescriptor, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EWOULDBLOCK && errno != EAGAIN) {
                error("Failed to accept single-instance client.", errorText(errno));
            }
            return; // every pending connection is served
        }
        // Non-blocking, so that no peer can hold up the queue.
        if (!setDescriptorFlags(client, true)) {
            error("Failed to accept single-instance client.", errorText(errno));
            ::close(client);
            continue;
        }
        uid_t peerUser = 0;
        gid_t peerGroup = 0;
        if (::getpeereid(client, &peerUser, &peerGroup) != 0 || peerUser != ::geteuid()) {
            error("Rejected single-instance client of another user.", std::to_string(peerUser));
            ::close(client);
            continue;
        }
        PeerConnection::serve(client, queue, onSecondaryLaunch, peers);
    }
}

void SingleInstanceCoordinator::stop() {
    if (listenerSource_) {
        listenerSource_->cancel(); // its cancel handler closes the socket on the listener queue
        listenerSource_.reset();
        serverSocketDescriptor_ = -1;
        cleanupSocketFile();
    } else if (serverSocketDescriptor_ >= 0) {
        ::close(serverSocketDescriptor_);
        serverSocketDescriptor_ = -1;
        cleanupSocketFile();
    }
    if (peers_) {
        std::vector<std::shared_ptr<PeerConnection>> open;
        {
            std::lock_guard lock(peers_->mutex);
            peers_->stopped = true;
            open.swap(peers_->connections);
        }
        for (auto& connection : open) {
            connection->end();
        }
        peers_.reset();
    }
    if (lockFileDescriptor_ >= 0) {
        ::flock(lockFileDescriptor_, LOCK_UN);
        ::close(lockFileDescriptor_);
        lockFileDescriptor_ = -1;
    }
}

} // namespace Utils
