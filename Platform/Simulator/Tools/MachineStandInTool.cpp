// The stand-in tools of the simulated Mac: installed as `open`, `osascript` and `machine`, each forwards its
// command line to the machine's control socket and prints the answer. `machine <verb> <arguments…>` reaches any
// verb (`machine sleep 30` waits 30 s on the machine's clock).

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

std::string toolName(const char* path) {
    std::string name(path);
    auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string readAll(std::istream& stream) {
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

bool sendAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        auto sent = ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string name = toolName(argv[0]);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string verb = name;
    if (name == "machine") {
        if (arguments.empty()) {
            std::cerr << "usage: machine <verb> [arguments…]\n";
            return 64;
        }
        verb = arguments.front();
        arguments.erase(arguments.begin());
    }
    std::string input;
    if (verb == "osascript") {
        bool inlineScript = false;
        for (const auto& argument : arguments) {
            inlineScript = inlineScript || argument == "-e";
        }
        if (!inlineScript) {
            // The script comes from a file named first, or from standard input.
            if (!arguments.empty() && arguments.front() != "-") {
                std::ifstream file(arguments.front(), std::ios::binary);
                if (!file) {
                    std::cerr << name << ": " << arguments.front() << ": " << std::strerror(errno) << "\n";
                    return 1;
                }
                input = readAll(file);
            } else {
                input = readAll(std::cin);
            }
            if (!arguments.empty()) {
                arguments.erase(arguments.begin());
            }
        }
    }

    const char* address = std::getenv("DESKLOOM_MACHINE_SOCKET");
    if (address == nullptr || *address == '\0') {
        std::cerr << name << ": no simulated Mac is serving\n";
        return 69;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    std::strncpy(socketAddress.sun_path, address, sizeof(socketAddress.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof(socketAddress)) != 0) {
        std::cerr << name << ": cannot reach the simulated Mac: " << std::strerror(errno) << "\n";
        return 69;
    }
    char directory[4096];
    nlohmann::json request = {{"verb", verb},
                              {"arguments", arguments},
                              {"input", input},
                              {"directory", ::getcwd(directory, sizeof(directory)) ? directory : ""}};
    if (!sendAll(fd, request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")) {
        std::cerr << name << ": the simulated Mac went away\n";
        return 69;
    }
    std::string reply;
    char buffer[8192];
    while (reply.find('\n') == std::string::npos) {
        auto count = ::recv(fd, buffer, sizeof(buffer), 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            std::cerr << name << ": the simulated Mac went away\n";
            return 69;
        }
        reply.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    try {
        auto answer = nlohmann::json::parse(reply.substr(0, reply.find('\n')));
        std::cout << answer.value("stdout", std::string()) << std::flush;
        std::cerr << answer.value("stderr", std::string()) << std::flush;
        return answer.value("status", 1);
    } catch (const std::exception&) {
        std::cerr << name << ": unreadable answer\n";
        return 70;
    }
}
