#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/DispatchSource.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>

namespace Utils {

// Keeps the application to one running instance per user. The first instance holds an exclusive lock on
// "single-instance.lock" in its state folder and listens on the Unix socket "si.sock" next to it; a later
// launch finds the lock taken, sends "relaunch\n" over the socket and ends. The running instance hands each
// such message to its callback, on the listener queue.
//
// Only peers of this user are served, and each on its own: a peer that connects and sends nothing, or sends
// slowly, holds up no other. A peer's line must arrive within the peer deadline (`defaultPeerDeadline`).
//
// `claimPrimaryOrForward`, `startListening` and `stop` are called from one thread (the main thread).
class SingleInstanceCoordinator {
public:
    static constexpr Concurrency::Duration defaultPeerDeadline = std::chrono::seconds(2);

    // The state folder is Application Support / the main bundle's name.
    explicit SingleInstanceCoordinator(
        Foundation::FileManager& fileManager = Foundation::FileManager::defaultManager());
    SingleInstanceCoordinator(Foundation::FileManager& fileManager, Foundation::URL baseDirectoryURL);
    ~SingleInstanceCoordinator();
    SingleInstanceCoordinator(const SingleInstanceCoordinator&) = delete;
    SingleInstanceCoordinator& operator=(const SingleInstanceCoordinator&) = delete;

    // True when this process is (or has just become) the primary and may run; false when the launch was
    // handed to the running instance or this process cannot be the primary: the caller then ends the process.
    // May block for about a second while a starting primary is not yet listening.
    bool claimPrimaryOrForward();
    // Why the last `claimPrimaryOrForward` answered as it did: only `forwarded` is a launch handed over; the
    // other false answers are failures the caller reports.
    enum class ClaimOutcome { notClaimed, primary, forwarded, stateFolderUnavailable, lockUnavailable, forwardRefused };
    ClaimOutcome lastClaimOutcome() const { return lastClaimOutcome_; }
    // Why the lock file could not be opened or locked, as the system's error number, when the last attempt failed
    // for another reason than a running owner holding it.
    std::optional<int> lockError() const { return lockError_; }
    // For the primary: delivers every "relaunch" message by calling `onSecondaryLaunch` on the listener
    // queue. Does nothing when this process is not the primary or already listens.
    void startListening(std::function<void()> onSecondaryLaunch);
    // Stops listening, removes the socket file and releases the lock (the lock file stays). Harmless twice.
    void stop();

    const Foundation::URL& baseDirectoryURL() const { return baseDirectoryURL_; }
    const Foundation::URL& lockFileURL() const { return lockFileURL_; }
    const Foundation::URL& socketURL() const { return socketURL_; }
    bool isPrimary() const { return lockFileDescriptor_ >= 0; }
    bool isListening() const { return serverSocketDescriptor_ >= 0; }
    // For sessions started after the call; tests whose peers are real processes give them more time.
    void setPeerDeadline(Concurrency::Duration deadline) { peerDeadline_ = deadline; }

private:
    struct PeerConnection;
    struct Peers;

    bool ensureBaseDirectory();
    bool tryAcquirePrimaryLock();
    void cleanupSocketFile();
    bool forwardToPrimary();
    bool sendSecondaryLaunch();
    std::optional<int> ownerProcessIdentifier() const;
    static void acceptAvailableConnections(int socketDescriptor,
                                           const std::function<void()>& onSecondaryLaunch,
                                           const std::shared_ptr<Foundation::DispatchQueue>& queue,
                                           const std::shared_ptr<Peers>& peers);
    // Calls `socketFunction` (bind or connect) with the socket's address; false when the path does not fit
    // the address or the call fails.
    bool withSocketAddress(int socketDescriptor, int (*socketFunction)(int, const sockaddr*, socklen_t));

    Foundation::FileManager& fileManager_;
    Foundation::URL baseDirectoryURL_;
    Foundation::URL lockFileURL_;
    Foundation::URL socketURL_;
    // Shared with the listener's handlers and the served peers, which may outlive the coordinator by a
    // moment.
    std::shared_ptr<Foundation::DispatchQueue> listenerQueue_;
    int lockFileDescriptor_ = -1;
    int serverSocketDescriptor_ = -1;
    std::shared_ptr<Foundation::DispatchSourceRead> listenerSource_;
    std::shared_ptr<Peers> peers_;
    Concurrency::Duration peerDeadline_ = defaultPeerDeadline;
    ClaimOutcome lastClaimOutcome_ = ClaimOutcome::notClaimed;
    std::optional<int> lockError_;
};

} // namespace Utils
