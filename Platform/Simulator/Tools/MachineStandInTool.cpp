// The stand-in tools of the simulated Mac: installed as `open`, `osascript` and `machine`, each forwards its
// command line to the machine's control socket and prints the answer. `machine <verb> <arguments…>` reaches any
// verb (`machine sleep 30` waits 30 s on the machine's clock).

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

bool samePath(const std::string& first, const std::string& second) {
    std::error_code unresolved;
    auto one = std::filesystem::weakly_canonical(first, unresolved);
    auto other = std::filesystem::weakly_canonical(second, unresolved);
    return !first.empty() && !second.empty() && one == other;
}

// The simulated Mac ends with the program it runs in, so a child that outlives that program (a restart's shell)
// finds no machine. `open` of the program's own bundle then starts the program again, on the same world, as opening
// an application that is not running launches it: `open <bundle>` or `open -b <identifier>`, nothing else. The
// program gets this environment less what the machine added for its children. Nothing when the request names
// another application (or the machine told nothing of its program); else the tool's status.
std::optional<int> startHostAgain(const std::vector<std::string>& arguments) {
    const char* described = std::getenv("DESKLOOM_MACHINE_HOST_LAUNCH");
    auto launch = nlohmann::json::parse(described ? described : "", nullptr, false);
    if (!launch.is_object()) {
        return std::nullopt;
    }
    auto bundle = launch.value("bundle", std::string());
    auto identifier = launch.value("identifier", std::string());
    bool named = (arguments.size() == 1 && samePath(arguments[0], bundle)) ||
                 (arguments.size() == 2 && arguments[0] == "-b" && !identifier.empty() && arguments[1] == identifier);
    if (!named) {
        return std::nullopt;
    }
    auto tools = launch.value("tools", std::string());
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable(*entry);
        if (variable.rfind("DESKLOOM_MACHINE_SOCKET=", 0) == 0 ||
            variable.rfind("DESKLOOM_MACHINE_HOST_LAUNCH=", 0) == 0) {
            continue;
        }
        if (variable.rfind("PATH=", 0) == 0) {
            std::string kept;
            std::stringstream folders(variable.substr(5));
            for (std::string folder; std::getline(folders, folder, ':');) {
                if (folder != tools) {
                    kept += (kept.empty() ? "" : ":") + folder;
                }
            }
            variable = "PATH=" + kept;
        }
        variables.push_back(std::move(variable));
    }
    auto executable = launch.value("executable", std::string());
    std::vector<std::string> words{executable};
    for (const auto& argument : launch.value("arguments", nlohmann::json::array())) {
        words.push_back(argument.get<std::string>());
    }
    std::vector<char*> argumentPointers, variablePointers;
    for (auto& word : words) {
        argumentPointers.push_back(word.data());
    }
    argumentPointers.push_back(nullptr);
    for (auto& variable : variables) {
        variablePointers.push_back(variable.data());
    }
    variablePointers.push_back(nullptr);
    pid_t started = 0;
    int failed = ::posix_spawn(&started, executable.c_str(), nullptr, nullptr, argumentPointers.data(),
                               variablePointers.data());
    if (failed != 0) {
        std::cerr << "open: the application " << bundle << " cannot be opened: " << executable << ": "
                  << std::strerror(failed) << "\n";
        return 1;
    }
    return 0;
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
    int fd = -1;
    if (address != nullptr && *address != '\0') {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un socketAddress{};
        socketAddress.sun_family = AF_UNIX;
        std::strncpy(socketAddress.sun_path, address, sizeof(socketAddress.sun_path) - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof(socketAddress)) != 0) {
            int failure = errno;
            ::close(fd);
            fd = -1;
            errno = failure;
        }
    }
    if (fd < 0) {
        int failure = errno;
        if (verb == "open") {
            if (auto status = startHostAgain(arguments)) {
                return *status;
            }
        }
        if (address == nullptr || *address == '\0') {
            std::cerr << name << ": no simulated Mac is serving\n";
        } else {
            std::cerr << name << ": cannot reach the simulated Mac: " << std::strerror(failure) << "\n";
        }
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
