#include "Platform/Network/LocalSocketRegistry.hpp"

#include "Platform/Concurrency/Runtime.hpp"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace Network::detail {

namespace {
constexpr std::size_t platformPathCapacity = 104;

// The socket's own name (`getsockname`) or its peer's (`getpeername`).
std::string nameOf(int fd, int (*read)(int, sockaddr*, socklen_t*)) {
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (read(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return socketName(address, length);
}

std::string boundName(int fd) {
    return nameOf(fd, ::getsockname);
}

// Restores errno over the bookkeeping that follows a system call.
class SavedErrno {
public:
    SavedErrno() : value_(errno) {}
    ~SavedErrno() { errno = value_; }
    SavedErrno(const SavedErrno&) = delete;
    SavedErrno& operator=(const SavedErrno&) = delete;

private:
    int value_;
};

// The registry's lock. It is held across one non-blocking call, and the two ends of a pair meet on it at once
// (a write wakes the reader, which reads while the writer still holds it), so a waiter spins a little before it
// sleeps: cheaper than sleeping and being woken.
class BriefLock {
public:
    BriefLock() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~BriefLock() { pthread_mutex_destroy(&mutex_); }
    BriefLock(const BriefLock&) = delete;
    BriefLock& operator=(const BriefLock&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};
} // namespace

bool socketAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
    if (path.size() >= platformPathCapacity || path.find('\0') != std::string::npos) {
        return false;
    }
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

std::string socketPeerName(int fd) {
    return nameOf(fd, ::getpeername);
}

std::string socketName(const sockaddr_un& address, socklen_t length) {
    auto offset = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path));
    if (length <= offset) {
        return {};
    }
    std::size_t size = length - offset;
    if (address.sun_path[0] == '\0') {
        return "@" + std::string(address.sun_path + 1, size - 1);
    }
    return std::string(address.sun_path, strnlen(address.sun_path, size));
}

struct LocalSocketRegistry::State {
    struct End {
        int fd = -1;
        std::string local;
        std::string remote;
        bool listener = false;
        bool waitingToRead = false;
        bool waitingToWrite = false;
        // The last read left the socket empty, and the peer is ours and has sent nothing since (nor ended):
        // a read now would find nothing.
        bool drained = false;
        // This end has ended its output (its peer's reads find the end of the stream once the bytes are read).
        bool outputEnded = false;
        // A listener's connections made by ends of ours that it has not accepted yet (at least).
        std::size_t pendingConnections = 0;
        std::optional<Concurrency::ActivityToken> readable;
        std::optional<Concurrency::ActivityToken> writable;
    };

    BriefLock mutex;
    ID lastID = 0;
    std::unordered_map<ID, End> ends;
    // The names of an end (its own, its peer's), looked up as views: a lookup on every read and write made
    // two strings.
    using Names = std::pair<std::string_view, std::string_view>;
    struct NamesOrder {
        using is_transparent = void;
        template <class A, class B> bool operator()(const A& first, const B& second) const {
            return Names(first.first, first.second) < Names(second.first, second.second);
        }
    };
    std::map<std::pair<std::string, std::string>, ID, NamesOrder> byNames;
    std::unordered_map<std::string, ID> listeners;

    ID enroll(End end) {
        ID id = ++lastID;
        if (end.listener) {
            listeners[end.local] = id;
        } else if (!end.local.empty() && !end.remote.empty()) {
            byNames[{end.local, end.remote}] = id;
        }
        ends.emplace(id, std::move(end));
        return id;
    }

    End* find(ID id) {
        auto found = ends.find(id);
        return found == ends.end() ? nullptr : &found->second;
    }

    End* peer(const End& end) {
        if (end.listener) {
            return nullptr;
        }
        auto found = byNames.find(Names(end.remote, end.local));
        return found == byNames.end() ? nullptr : find(found->second);
    }

    // Something for `end` to read has arrived: it counts until `end` reads again.
    static void wakeReader(End* end) {
        if (end == nullptr) {
            return;
        }
        end->drained = false;
        if (end->waitingToRead && !end->readable) {
            end->readable.emplace();
        }
    }

    // One read or write by `id`: what it held is released, a call that would block leaves it waiting, and
    // bytes moved wake the peer (bytes written for it to read, room made for it to write).
    // `noted` sees the end and the call's result (errno as the call left it) before the peer is woken.
    template <class Call, class Noted = void (*)(End&, ssize_t)>
    ssize_t transfer(ID id, Call call, bool End::*waiting,
                     std::optional<Concurrency::ActivityToken> End::*held, void (*wakePeer)(End*),
                     Noted noted = [](End&, ssize_t) {}) {
        std::lock_guard lock(mutex);
        ssize_t count = call();
        bool wouldBlock = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        SavedErrno saved;
        if (auto* end = find(id)) {
            (end->*held).reset();
            end->*waiting = wouldBlock;
            noted(*end, count);
            if (count > 0) {
                wakePeer(peer(*end));
            }
        }
        return count;
    }

    // Room may have been made for `end`: it counts until `end` writes again, if the system will wake it.
    static void wakeWriter(End* end) {
        if (end == nullptr || !end->waitingToWrite || end->writable) {
            return;
        }
        pollfd watched{end->fd, POLLOUT, 0};
        if (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            end->writable.emplace();
        }
    }
};

LocalSocketRegistry& LocalSocketRegistry::shared() {
    static auto* registry =
        new LocalSocketRegistry(); // never destroyed: sockets may close while the process exits
    return *registry;
}

LocalSocketRegistry::State& LocalSocketRegistry::state() {
    static auto* state = new State();
    return *state;
}

int LocalSocketRegistry::connect(int fd, const sockaddr_un& address, socklen_t length, ID& id) {
    // The socket was named when it was bound, and a listener of ours is known by the name asked for: the
    // lock is held across the connect alone, not across name calls the listener's accept would wait for.
    State::End end;
    end.fd = fd;
    end.local = boundName(fd);
    std::string asked = socketName(address, length);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return errno;
    }
    auto listener = s.listeners.find(asked);
    if (listener != s.listeners.end()) {
        end.remote = std::move(asked);
        // Its accepted end has sent nothing yet, so the first read would find nothing. Until that end is
        // enrolled, a read clears this again, so an end the listener never accepts is read for real next.
        end.drained = true;
    } else {
        end.remote = socketPeerName(fd);
        listener = s.listeners.find(end.remote);
    }
    if (listener != s.listeners.end()) {
        if (auto* listening = s.find(listener->second)) {
            ++listening->pendingConnections;
            State::wakeReader(listening);
        }
    }
    id = s.enroll(std::move(end));
    return 0;
}

LocalSocketRegistry::ID LocalSocketRegistry::enrollListener(int fd) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    State::End end;
    end.fd = fd;
    end.local = boundName(fd);
    end.listener = true;
    end.waitingToRead = true;
    return s.enroll(std::move(end));
}

int LocalSocketRegistry::accept(ID listener, int fd, ID& id, AcceptedNames& names, bool& moreOfOurs) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    sockaddr_un peerAddress{};
    socklen_t peerLength = sizeof peerAddress;
    int accepted =
        ::accept4(fd, reinterpret_cast<sockaddr*>(&peerAddress), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    SavedErrno saved;
    moreOfOurs = false;
    auto* listening = s.find(listener);
    if (accepted < 0) {
        if (listening != nullptr) {
            listening->readable.reset();
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                listening->pendingConnections = 0;
            }
        }
        return -1;
    }
    State::End end;
    end.fd = accepted;
    // The accepted socket is named as its listener is, and the call gave its peer's name: no further system
    // calls while the lock is held.
    end.local = listening != nullptr ? listening->local : boundName(accepted);
    end.remote = socketName(peerAddress, peerLength);
    names = AcceptedNames{end.local, end.remote};
    id = s.enroll(std::move(end));
    if (listening != nullptr) {
        // Once none of ours waits, the listener holds nothing: a connection from elsewhere still waiting
        // wakes it again.
        if (listening->pendingConnections > 0 && s.peer(*s.find(id)) != nullptr) {
            --listening->pendingConnections;
        }
        moreOfOurs = listening->pendingConnections > 0;
        if (!moreOfOurs) {
            listening->readable.reset();
        }
    }
    return accepted;
}

ssize_t LocalSocketRegistry::receive(ID id, int fd, void* buffer, std::size_t length) {
    auto& s = state();
    // Every byte and end our peer sends passes the registry, so once a read has emptied the socket the next
    // one is known to find nothing until the peer sends: it waits without asking the system.
    bool known = false;
    ssize_t count = s.transfer(
        id,
        [&]() -> ssize_t {
            if (auto* end = s.find(id); end != nullptr && end->drained && length > 0) {
                known = true;
                errno = EAGAIN;
                return -1;
            }
            return ::recv(fd, buffer, length, MSG_DONTWAIT);
        },
        &State::End::waitingToRead, &State::End::readable, &State::wakeWriter,
        [&](State::End& end, ssize_t read) {
            // Fewer bytes than asked for (or none waiting) empty a stream socket.
            bool emptied = known || (read >= 0 ? static_cast<std::size_t>(read) < length && read > 0
                                               : errno == EAGAIN || errno == EWOULDBLOCK);
            auto* peer = s.peer(end);
            end.drained = emptied && peer != nullptr && !peer->outputEnded;
        });
    return count;
}

ssize_t LocalSocketRegistry::send(ID id, int fd, const iovec* parts, std::size_t count) {
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = count;
    return state().transfer(
        id, [&] { return ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL); }, &State::End::waitingToWrite,
        &State::End::writable, &State::wakeReader);
}

void LocalSocketRegistry::shutdownWrite(ID id, int fd) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    ::shutdown(fd, SHUT_WR);
    if (auto* end = s.find(id)) {
        end->outputEnded = true;
        State::wakeReader(s.peer(*end));
    }
}

void LocalSocketRegistry::leave(ID id, int fd) {
    auto& s = state();
    std::optional<State::End> gone;
    {
        std::lock_guard lock(s.mutex);
        ::shutdown(fd, SHUT_RDWR);
        auto found = s.ends.find(id);
        if (found == s.ends.end()) {
            return;
        }
        auto& end = found->second;
        if (auto* peer = s.peer(end)) {
            State::wakeReader(peer);
            State::wakeWriter(peer);
        }
        if (end.listener) {
            if (auto listener = s.listeners.find(end.local);
                listener != s.listeners.end() && listener->second == id) {
                s.listeners.erase(listener);
            }
        } else if (auto named = s.byNames.find(State::Names(end.local, end.remote));
                   named != s.byNames.end() && named->second == id) {
            s.byNames.erase(named);
        }
        gone = std::move(end);
        s.ends.erase(found);
    }
}

} // namespace Network::detail
