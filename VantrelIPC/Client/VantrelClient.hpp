#pragma once

#include "VantrelIPC/Protocol/IPCCommand.hpp"
#include "VantrelIPC/Protocol/IPCReply.hpp"
#include "VantrelIPC/Protocol/VantrelFloatingRestore.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutCapture.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutRestore.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutState.hpp"
#include "VantrelIPC/Protocol/VantrelRestoreTarget.hpp"
#include "VantrelIPC/Protocol/VantrelWindowIdentity.hpp"
#include "VantrelIPC/Transport/IPCConnection.hpp"

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace VantrelIPC {

// The program's end of the layout protocol, on the main actor. Each operation is one request answered by one
// response, matched by id; any number may be in flight on the one connection, which is opened by the first
// request and again after every close. A failure reply is thrown as its `VantrelIPCError`; a reply of the
// wrong kind throws `invalidMessage` and leaves the connection open; every error that closes the connection
// fails every request pending on it. Nothing is retried.
//
// Before it opens a connection the client checks that the socket's folder is private to the user (a
// directory, not a link, owned by the user, no group or other permission) and that a socket there is the
// user's: a missing folder fails the request with `unavailable`, any other refusal with `invalidSocketPath`,
// and nothing is sent.
class VantrelClient : public std::enable_shared_from_this<VantrelClient> {
public:
    static std::shared_ptr<VantrelClient> make(std::string socketPath, Concurrency::Duration requestTimeout);
    // The companion's own socket, `VantrelSocketLocation::defaultPath()`.
    static std::shared_ptr<VantrelClient> make(Concurrency::Duration requestTimeout);
    // Closes the connection with `disconnected`, as `close()` does.
    ~VantrelClient();
    VantrelClient(const VantrelClient&) = delete;
    VantrelClient& operator=(const VantrelClient&) = delete;

    const std::string& socketPath() const noexcept { return socketPath_; }
    Concurrency::Duration requestTimeout() const noexcept { return requestTimeout_; }

    // From the moment a request makes a connection (before it is ready) until that connection closes.
    bool isConnected() const noexcept { return connection_ != nullptr; }
    // Closes the open connection with `disconnected`, failing every pending request with it. Never throws.
    void close();

    Concurrency::Task<VantrelLayoutState> captureLayoutState(std::set<std::uint32_t> windowIDs);
    Concurrency::Task<std::optional<std::string>> captureLayout(VantrelLayoutCapture capture);
    Concurrency::Task<void> beginLayoutRestore(Foundation::UUID sessionID);
    Concurrency::Task<void> endLayoutRestore(Foundation::UUID sessionID);
    Concurrency::Task<bool> isLayoutReady(VantrelRestoreTarget target);
    Concurrency::Task<void> acceptLayoutWindows(VantrelRestoreTarget target,
                                                std::vector<VantrelWindowIdentity> windows);
    Concurrency::Task<void> applyLayout(VantrelLayoutRestore restore);
    Concurrency::Task<void> applyFloatingStates(VantrelFloatingRestore restore);
    Concurrency::Task<void> commitLayout(VantrelRestoreTarget target);

    // One exchange: the matched reply (never a failure reply), or the error that ended it. A cancelled task
    // always ends with the cancellation error.
    Concurrency::Task<IPCReply> request(IPCCommand command);

    // Test seam: the user whose socket folder and socket are trusted (the effective user otherwise), so that
    // a test can show the refusal of another user's folder without changing owners.
    void setTrustedOwnerForTesting(uid_t owner) { trustedOwner_ = owner; }

    // How the client's log lines name a request: "request:<id> command:<summary> session:<id or none>".
    static std::string requestDescription(const Foundation::UUID& id, const IPCCommand& command);

private:
    struct Pending {
        Concurrency::CheckedContinuation<IPCReply> continuation;
        // As the timeout's log line names the request.
        std::string description;
    };
    // When a request sent on the connection times out, in the order sent.
    struct Deadline {
        Concurrency::Instant deadline;
        Foundation::UUID id;
    };

    VantrelClient(std::string socketPath, Concurrency::Duration requestTimeout);

    std::shared_ptr<IPCConnection> openConnection(const std::string& description);
    // The one sleeper that times out the oldest pending request; it ends once nothing is pending.
    Concurrency::TaskHandle<void> watchTimeouts();
    // Forgets the deadlines of answered requests at the front.
    void dropAnsweredDeadlines();
    void sendRequest(const Foundation::UUID& id, const IPCCommand& command, const std::string& description,
                     const std::shared_ptr<IPCConnection>& connection,
                     Concurrency::CheckedContinuation<IPCReply> continuation);
    void handleMessage(const std::shared_ptr<IPCConnection>& connection, const Foundation::Data& body);
    void handleClose(const std::shared_ptr<IPCConnection>& connection, const VantrelIPCError& error);
    template <class Case> Concurrency::Task<Case> expect(IPCCommand command);

    const std::string socketPath_;
    const Concurrency::Duration requestTimeout_;
    std::shared_ptr<IPCConnection> connection_;
    std::unordered_map<Foundation::UUID, Pending> pending_;
    std::deque<Deadline> deadlines_;
    Concurrency::TaskHandle<void> timeouts_;
    uid_t trustedOwner_;
};

} // namespace VantrelIPC
