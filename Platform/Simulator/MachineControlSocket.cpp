/*
 * Answers requests on a Unix socket: each connection sends one line of JSON, gets one line of JSON
 * back and is closed. A single thread polls the listening socket, the connections and a wake pipe,
 * and runs the handlers itself, so a handler that blocks holds up the other connections. A handler
 * may answer later and from another thread: the answer is queued under the server's mutex and the
 * pipe wakes the serving thread, which alone touches the connections. Either the answer or the
 * client's hang-up settles a request, whichever comes first. Starting again while running only
 * swaps the handlers; stopping joins the thread.
 */
#include "Platform/Simulator/MachineControlSocket.hpp"

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/Processes/Process.hpp"
#include "Platform/Simulator/ControlSocketFolders.hpp"
#include "Platform/Simulator/MachineControlVerbs.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace Simulator {
namespace {

// A request past this size is not one of the tools'.
constexpr std::size_t controlRequestLimit = 4 * 1024 * 1024;
// The longest wait the sleep verb accepts.
constexpr double controlSleepLimitSeconds = 7 * 24 * 3600;

// Reads errno, so call it straight after the failing call, before anything else can change it.
std::system_error controlSocketError(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

// The length is checked before trailing slashes are cut, so they count towards the 60.
// "/var/tmp//" gives "/var/tmp", a path of 61 characters gives "/tmp", and a lone "/" stays as it
// is.
std::string controlSocketFolderBase() {
    const char* temporary = std::getenv("TMPDIR");
    std::string base = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    // The socket's path must fit a Unix address.
    if (base.size() > 60) {
        base = "/tmp";
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

// A send may take only part of the text: if 60 of 100 bytes go out, the next call starts at byte
// 60 with 40 left. MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that
// would end the process. An error or an expired send limit abandons the rest, since nobody is left
// to tell.
void writeWholeReply(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        auto sent = ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return;
        }
        written += static_cast<std::size_t>(sent);
    }
}

} // namespace

// Shared ownership keeps this alive for the serving thread, while pending replies hold it weakly,
// so a late answer cannot prolong its life.
struct MachineControlSocket::Server : std::enable_shared_from_this<Server> {
    struct Pending;
    struct Connection {
        int fd = -1;
        std::string input;
        bool dispatched = false;
        std::shared_ptr<Pending> pending;
        int peerPID = 0;
    };

    // The handler's end of one request. At most one of `answered` and `hungUp` ever becomes true,
    // and both change only under the mutex.
    struct Pending final : PendingReply {
        std::weak_ptr<Server> server;
        std::uint64_t connection = 0;
        std::mutex mutex;
        bool answered = false;
        bool hungUp = false;
        std::function<void()> onHangUp;

        // Only the first answer counts; one after a hang-up or after the server is gone is
        // dropped. Posting happens outside this mutex, so it is never held together with the
        // server's.
        void answer(Reply reply) override {
            {
                std::lock_guard lock(mutex);
                if (answered || hungUp) {
                    return;
                }
                answered = true;
            }
            if (auto owner = server.lock()) {
                owner->post(connection, std::move(reply));
            }
        }
        // If the client has already gone, the action runs at once on the calling thread. After an
        // answer it is stored but never run.
        void setOnHangUp(std::function<void()> action) override {
            {
                std::lock_guard lock(mutex);
                if (!hungUp) {
                    onHangUp = std::move(action);
                    return;
                }
            }
            action();
        }
        // The action is moved out and run unlocked, so it can call back into this reply without
        // deadlock, and it runs once at most.
        void hangUp() {
            std::function<void()> action;
            {
                std::lock_guard lock(mutex);
                if (answered || hungUp) {
                    return;
                }
                hungUp = true;
                action = std::move(onHangUp);
            }
            if (action) {
                action();
            }
        }
    };

    std::string folder;
    std::string socketPath;
    // Held while the folder is this machine's.
    int ownerLock = -1;
    int listenFD = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    // Guards `handlers`, `answers` and `stopping`, which other threads share with the serving
    // thread.
    std::mutex mutex;
    std::map<std::string, Handler> handlers;
    std::deque<std::pair<std::uint64_t, Reply>> answers;
    bool stopping = false;
    std::thread thread;
    // Touched by the serving thread only.
    std::map<std::uint64_t, Connection> connections;
    // Numbers are not reused, unlike descriptors, so a late answer for a closed connection finds
    // nothing instead of reaching a newer client.
    std::uint64_t nextConnection = 1;

    // Also cleans up after an `open` that threw halfway, hence the test before each step. The
    // socket and the lock file go before the folder because rmdir removes only an empty one.
    ~Server() {
        for (int fd : {listenFD, wakeRead, wakeWrite}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        if (!socketPath.empty()) {
            ::unlink(socketPath.c_str());
        }
        if (ownerLock >= 0) {
            ::unlink((folder + "/" + ControlSocketFolders::lockName).c_str());
            ::close(ownerLock);
        }
        if (!folder.empty()) {
            ::rmdir(folder.c_str());
        }
    }

    // The folder is claimed before the socket exists in it. On failure this throws and leaves what
    // was made so far to the destructor.
    void open() {
        auto base = controlSocketFolderBase();
        // What machines that ended without cleaning up left behind goes first.
        ControlSocketFolders::removeLeftovers(base);
        auto pattern = base + "/" + ControlSocketFolders::prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw controlSocketError("control socket folder");
        }
        folder = pattern;
        // mkdtemp makes it 0700 already; say so, whatever the umask did.
        ::chmod(folder.c_str(), S_IRWXU);
        ownerLock = ControlSocketFolders::claim(folder);
        if (ownerLock < 0) {
            throw controlSocketError("control socket folder lock");
        }
        socketPath = folder + "/" + ControlSocketFolders::socketName;
        listenFD = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFD < 0) {
            throw controlSocketError("control socket");
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the copy stops one byte short, so the path stays
        // terminated.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(listenFD, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listenFD, 16) != 0) {
            throw controlSocketError("control socket bind");
        }
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw controlSocketError("control socket wake pipe");
        }
        wakeRead = pipeEnds[0];
        wakeWrite = pipeEnds[1];
    }

    void wake() {
        char byte = 1;
        // The write may fail when the pipe is full, which does no harm: unread bytes already there
        // will wake the thread.
        [[maybe_unused]] auto ignored = ::write(wakeWrite, &byte, 1);
    }

    // The answer must be queued before the wake, or the thread could drain the pipe, find nothing
    // and go back to waiting.
    void post(std::uint64_t connection, Reply reply) {
        {
            std::lock_guard lock(mutex);
            answers.emplace_back(connection, std::move(reply));
        }
        wake();
    }

    // Does nothing for a connection that has already gone. Erasing it invalidates references to
    // it, so callers return right after.
    void finish(std::uint64_t id, const Reply& reply) {
        auto found = connections.find(id);
        if (found == connections.end()) {
            return;
        }
        nlohmann::json line = {{"status", reply.status},
                               {"stdout", reply.standardOutput},
                               {"stderr", reply.standardError}};
        // An indent of -1 keeps the JSON on one line, so the newline marks the end of the reply.
        // Invalid UTF-8 in a handler's output is replaced, where the default would throw.
        writeWholeReply(found->second.fd, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        ::close(found->second.fd);
        connections.erase(found);
    }

    void drop(std::uint64_t id) {
        auto found = connections.find(id);
        if (found == connections.end()) {
            return;
        }
        // Keeps the pending reply alive past the erase, so the hang-up action runs once the
        // connection is out of the map.
        auto pending = found->second.pending;
        ::close(found->second.fd);
        connections.erase(found);
        if (pending) {
            pending->hangUp();
        }
    }

    void accept() {
        int fd = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        // Connections from another user are closed without a reply.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            credentials.uid != ::geteuid()) {
            ::close(fd);
            return;
        }
        // Replies are written on the serving thread, so a client that stops reading would
        // otherwise stall everyone; a blocked send gives up after five seconds.
        timeval sendLimit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof(sendLimit));
        Connection connection;
        connection.fd = fd;
        connection.peerPID = credentials.pid;
        connections.emplace(nextConnection++, std::move(connection));
    }

    void readFrom(std::uint64_t id) {
        auto& connection = connections.at(id);
        char buffer[8192];
        auto count = ::recv(connection.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        // End of stream counts as a hang-up, so a client must keep its sending side open until the
        // reply arrives.
        if (count <= 0) {
            drop(id);
            return;
        }
        // After dispatch the connection is read only to notice a hang-up; further bytes are thrown
        // away.
        if (connection.dispatched) {
            return;
        }
        connection.input.append(buffer, static_cast<std::size_t>(count));
        auto end = connection.input.find('\n');
        if (end == std::string::npos) {
            if (connection.input.size() > controlRequestLimit) {
                finish(id, Reply{64, {}, "request too large\n"});
            }
            return;
        }
        connection.dispatched = true;
        dispatch(id, connection.input.substr(0, end));
    }

    void dispatch(std::uint64_t id, const std::string& line) {
        auto& connection = connections.at(id);
        Request request;
        request.peerPID = connection.peerPID;
        request.peerProcessGroup = connection.peerPID > 0 ? ::getpgid(connection.peerPID) : 0;
        try {
            auto json = nlohmann::json::parse(line);
            request.verb = json.at("verb").get<std::string>();
            if (json.contains("arguments")) {
                request.arguments = json.at("arguments").get<std::vector<std::string>>();
            }
            request.input = json.value("input", std::string());
            request.directory = json.value("directory", std::string());
        } catch (const std::exception&) {
            finish(id, Reply{64, {}, "malformed request\n"});
            return;
        }
        Handler handler;
        {
            std::lock_guard lock(mutex);
            if (auto found = handlers.find(request.verb); found != handlers.end()) {
                // Copied under the lock, so `start` can replace the map while this handler runs.
                handler = found->second;
            }
        }
        // The built-in sleep is a fallback: a registered handler of that name wins.
        if (!handler && request.verb == "sleep") {
            handler = &MachineControlSocket::sleepOnRuntimeClock;
        }
        if (!handler) {
            finish(id, Reply{64, {}, "unknown verb: " + request.verb + "\n"});
            return;
        }
        auto pending = std::make_shared<Pending>();
        pending->server = weak_from_this();
        pending->connection = id;
        // Stored before the handler runs, so that a later hang-up can reach the reply.
        connection.pending = pending;
        // A handler may park its caller before it arms the timer that answers it: until it returns, the request
        // is work in flight, so virtual time cannot jump past what the handler is about to schedule.
        Concurrency::ActivityToken handling;
        try {
            handler(request, pending);
        } catch (const std::exception& error) {
            // Has no effect if the handler answered before it threw.
            pending->answer(Reply{70, {}, std::string(error.what()) + "\n"});
        }
    }

    void serve() {
        while (true) {
            std::vector<pollfd> fds{{wakeRead, POLLIN, 0}, {listenFD, POLLIN, 0}};
            std::vector<std::uint64_t> ids;
            for (const auto& [id, connection] : connections) {
                fds.push_back({connection.fd, POLLIN, 0});
                ids.push_back(id);
            }
            int ready = ::poll(fds.data(), fds.size(), -1);
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (fds[0].revents != 0) {
                char drain[64];
                // The pipe does not block, so the loop ends once it is empty.
                while (::read(wakeRead, drain, sizeof(drain)) > 0) {
                }
                std::deque<std::pair<std::uint64_t, Reply>> toSend;
                bool stop;
                {
                    std::lock_guard lock(mutex);
                    toSend.swap(answers);
                    stop = stopping;
                }
                // Answers taken in the same round as a stop are still sent before the loop ends.
                for (const auto& [id, reply] : toSend) {
                    finish(id, reply);
                }
                if (stop) {
                    break;
                }
            }
            if (fds[1].revents & POLLIN) {
                accept();
            }
            for (std::size_t index = 0; index < ids.size(); ++index) {
                // `ids[index]` belongs to `fds[index + 2]`, after the two fixed entries. The
                // lookup skips connections finished earlier in this round, whose descriptor may
                // already be closed or belong to a newly accepted one.
                if (fds[index + 2].revents != 0 && connections.count(ids[index])) {
                    readFrom(ids[index]);
                }
            }
        }
        // Hang-up actions run here too, so unanswered requests let go of what they hold when the
        // server stops.
        while (!connections.empty()) {
            drop(connections.begin()->first);
        }
    }
};

MachineControlSocket::~MachineControlSocket() {
    stop();
}

std::string MachineControlSocket::start(std::map<std::string, Handler> handlers) {
    std::lock_guard lock(mutex_);
    if (server_) {
        std::lock_guard serverLock(server_->mutex);
        server_->handlers = std::move(handlers);
        return server_->socketPath;
    }
    auto server = std::make_shared<Server>();
    // If this throws, `server_` stays empty and a later start can try again.
    server->open();
    server->handlers = std::move(handlers);
    server->thread = std::thread([server] { server->serve(); });
    server_ = server;
    return server->socketPath;
}

void MachineControlSocket::stop() {
    std::shared_ptr<Server> server;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but joined without it, so `path` and `start` need not wait for
        // the thread, and a second stop finds nothing to do.
        server = std::move(server_);
    }
    if (!server) {
        return;
    }
    {
        std::lock_guard lock(server->mutex);
        server->stopping = true;
    }
    server->wake();
    if (server->thread.joinable()) {
        server->thread.join();
    }
}

std::optional<std::string> MachineControlSocket::path() const {
    std::lock_guard lock(mutex_);
    return server_ ? std::optional(server_->socketPath) : std::nullopt;
}

void MachineControlSocket::sleepOnRuntimeClock(const Request& request, std::shared_ptr<PendingReply> reply) {
    double seconds = -1;
    if (request.arguments.size() == 1) {
        char* end = nullptr;
        // The whole argument must be a number: "1.5" passes, while "5s" stops at the "s" and
        // becomes -1, which is refused below. strtod also accepts "inf" and "nan", hence the
        // finite check.
        seconds = std::strtod(request.arguments[0].c_str(), &end);
        if (end == request.arguments[0].c_str() || *end != '\0') {
            seconds = -1;
        }
    }
    if (!std::isfinite(seconds) || seconds < 0 || seconds > controlSleepLimitSeconds) {
        reply->answer(Reply{64, {}, "usage: machine sleep <seconds>\n"});
        return;
    }
    struct SleepState {
        // Settles the race between timer and hang-up without the mutex, so the loser returns at
        // once and never waits for the winner.
        std::atomic<bool> decided{false};
        std::shared_ptr<void> park;
        // The program's hold on a virtual clock, let go while the sleep runs.
        std::shared_ptr<void> clockRelease;
        Concurrency::Runtime::TimerID timer = 0;
        std::mutex mutex;
    };
    auto state = std::make_shared<SleepState>();
    state->park = Foundation::Process::parkActivity(request.peerProcessGroup, request.peerPID);
    state->clockRelease = RuntimeClockHold::letGo();
    auto deadline = Concurrency::Runtime::now() + Concurrency::seconds(seconds);
    {
        // Held until the timer's number is stored; a timer that fires at once waits here before it
        // touches the state.
        std::lock_guard lock(state->mutex);
        state->timer = Concurrency::Runtime::scheduleTimer(deadline, [state, reply] {
            if (state->decided.exchange(true)) {
                return;
            }
            // The child counts again before it hears the answer, so time does not run on past its next step.
            std::lock_guard lock(state->mutex);
            state->clockRelease.reset();
            state->park.reset();
            reply->answer(Reply{});
        });
    }
    // Set after the timer's number is known, since the action cancels by it. Whichever side wins
    // gives back both holds, so neither outlives the sleep.
    reply->setOnHangUp([state] {
        if (state->decided.exchange(true)) {
            return;
        }
        std::lock_guard lock(state->mutex);
        Concurrency::Runtime::cancelTimer(state->timer);
        state->clockRelease.reset();
        state->park.reset();
    });
}

} // namespace Simulator
