// A child program for the Utils tests. Modes:
//   instance               claims the single instance and prints "primary" or "forwarded"; as the primary it
//   then
//                          reads commands from standard input: "listen" (prints "listening" once it listens,
//                          then "relaunch" for every forwarded launch), and ends at the end of its input
//   peer <socket> <first> <rest>
//                          connects to the socket, sends <first> and prints "sent"; after one line of input
//                          it sends <rest> and closes
//   peer-as <uid> <socket> <message>
//                          as user <uid>: connects and sends <message>, prints "refused" when it cannot
//                          connect, else "sent" and, once the other end has closed the connection, "closed"
#include "Platform/Darwin/Sockets.hpp"
#include "Utils/SingleInstance/SingleInstanceCoordinator.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

void say(const std::string& line) {
    std::string text = line + "\n";
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

int connectTo(const std::string& path) {
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // A primary that turns the peer away may have closed its end before the peer writes.
    const int noSignal = 1;
    Darwin::setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, &noSignal, sizeof noSignal);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

void sendText(int descriptor, const std::string& text) {
    if (!text.empty()) {
        [[maybe_unused]] auto sent = Darwin::send(descriptor, text.data(), text.size(), 0);
    }
}

int instance(std::optional<double> peerDeadlineSeconds) {
    Utils::SingleInstanceCoordinator coordinator;
    if (peerDeadlineSeconds) {
        coordinator.setPeerDeadline(Concurrency::seconds(*peerDeadlineSeconds));
    }
    if (!coordinator.claimPrimaryOrForward()) {
        say("forwarded");
        return 0;
    }
    say("primary");
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "listen") {
            coordinator.startListening([] { say("relaunch"); });
            say(coordinator.isListening() ? "listening" : "not listening");
        }
    }
    coordinator.stop();
    return 0;
}

int peer(const std::string& path, const std::string& first, const std::string& rest) {
    int descriptor = connectTo(path);
    if (descriptor < 0) {
        say("refused");
        return 1;
    }
    sendText(descriptor, first);
    say("sent");
    std::string line;
    std::getline(std::cin, line);
    sendText(descriptor, rest);
    ::close(descriptor);
    return 0;
}

int peerAs(uid_t uid, const std::string& path, const std::string& message) {
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
        say("cannot change user");
        return 2;
    }
    int descriptor = connectTo(path);
    if (descriptor < 0) {
        say("refused");
        return 0;
    }
    sendText(descriptor, message);
    say("sent");
    char byte;
    while (::read(descriptor, &byte, 1) > 0) {
    }
    say("closed");
    ::close(descriptor);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "instance" && argc == 2) {
        return instance(std::nullopt);
    }
    if (mode == "instance" && argc == 3) {
        return instance(std::atof(argv[2]));
    }
    if (mode == "peer" && argc == 5) {
        return peer(argv[2], argv[3], argv[4]);
    }
    if (mode == "peer-as" && argc == 5) {
        return peerAs(static_cast<uid_t>(std::atoi(argv[2])), argv[3], argv[4]);
    }
    return 64;
}
