#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Simulator {

// The machine's control socket: how real child processes (the stand-in tools `open`, `osascript` and `machine`)
// reach the simulated Mac. A Unix stream socket in a folder only this user may enter; a peer of another user is
// turned away before it is heard. One request per connection: a JSON object on one line ("verb", "arguments",
// "input", "directory"), answered with one line ("status", "stdout", "stderr").
//
// One thread serves every connection, blocked in the kernel while nothing happens.
class MachineControlSocket {
public:
    // The variable that carries the socket's path to the tools.
    static constexpr const char* addressVariable = "DESKLOOM_MACHINE_SOCKET";

    struct Request {
        std::string verb;
        std::vector<std::string> arguments;
        // The tool's standard input, when it read one.
        std::string input;
        // The tool's working folder.
        std::string directory;
        int peerPID = 0;
        int peerProcessGroup = 0;
    };
    struct Reply {
        int status = 0;
        std::string standardOutput;
        std::string standardError;
    };

    // An answer still to give: once, from any thread. A peer that hangs up first calls the hang-up action (once)
    // and later answers are dropped.
    class PendingReply {
    public:
        virtual ~PendingReply() = default;
        virtual void answer(Reply reply) = 0;
        virtual void setOnHangUp(std::function<void()> action) = 0;
    };
    using Handler = std::function<void(const Request&, std::shared_ptr<PendingReply>)>;

    MachineControlSocket() = default;
    ~MachineControlSocket();
    MachineControlSocket(const MachineControlSocket&) = delete;
    MachineControlSocket& operator=(const MachineControlSocket&) = delete;

    // Starts serving with these verbs (and "sleep", built in); returns the socket's path. Serving again keeps the
    // socket and replaces the verbs. Throws `std::system_error` when the socket cannot be made.
    std::string start(std::map<std::string, Handler> handlers);
    void stop();
    std::optional<std::string> path() const;

    // The built-in verb: "sleep <seconds>" answers after that long on the runtime's clock, and while it waits
    // the child that leads the caller's process group holds no runtime activity, so virtual time can pass.
    static void sleepOnRuntimeClock(const Request& request, std::shared_ptr<PendingReply> reply);

private:
    struct Server;
    mutable std::mutex mutex_;
    std::shared_ptr<Server> server_;
};

} // namespace Simulator
