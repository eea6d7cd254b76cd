// A child program for the Foundation tests. Modes:
//   defaults-set <suite|standard> <key> <text>   writes one value through UserDefaults, then exits 0
//   report <exit-status>                          prints its arguments, folder and $HELPER_VALUE, writes "to
//                                                 stderr" on standard error, exits with the status
//   list-fds                                      prints the open descriptor numbers, one a line
//   wait-input                                    reads standard input to its end, then exits 0
//   hold-signals                                  a child and a grandchild that report SIGTERM instead of
//                                                 ending, then wait for good
//   main-bundle                                   prints the main bundle's folder, identifier, version and
//                                                 executable, one a line
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

void writeText(const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = ::write(STDOUT_FILENO, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

const char* termMessage = "";

void reportTerm(int) {
    writeText(termMessage);
}

void holdSignals(const char* readyMessage, const char* message) {
    termMessage = message;
    struct sigaction action {};
    action.sa_handler = reportTerm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    writeText(readyMessage);
}

int listDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return 2;
    }
    int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        int fd = std::atoi(entry->d_name);
        if (fd != own) {
            std::printf("%d\n", fd);
        }
    }
    ::closedir(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 64;
    }
    std::string mode = argv[1];
    if (mode == "defaults-set" && argc == 5) {
        std::string suite = argv[2];
        if (suite == "standard") {
            Foundation::UserDefaults::standard().set(argv[4], argv[3]);
        } else {
            Foundation::UserDefaults::suite(suite)->set(argv[4], argv[3]);
        }
        return 0;
    }
    if (mode == "report" && argc >= 3) {
        for (int i = 2; i < argc; ++i) {
            std::printf("argument %s\n", argv[i]);
        }
        char folder[4096];
        std::printf("folder %s\n", ::getcwd(folder, sizeof folder) != nullptr ? folder : "?");
        const char* value = std::getenv("HELPER_VALUE");
        std::printf("value %s\n", value != nullptr ? value : "(none)");
        std::fprintf(stderr, "to stderr\n");
        return std::atoi(argv[2]);
    }
    if (mode == "wait-input") {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        return 0;
    }
    if (mode == "list-fds") {
        return listDescriptors();
    }
    if (mode == "main-bundle") {
        const auto& bundle = Foundation::Bundle::main();
        auto version = bundle.objectForInfoDictionaryKey("CFBundleShortVersionString");
        const auto* text = version ? version->getIf<std::string>() : nullptr;
        std::printf("%s\n%s\n%s\n%s\n", bundle.bundlePath().c_str(), bundle.bundleIdentifier().value_or("-").c_str(),
                    text != nullptr ? text->c_str() : "-",
                    bundle.executableURL() ? bundle.executableURL()->path().c_str() : "-");
        return 0;
    }
    if (mode == "hold-signals") {
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            holdSignals("descendant ready\n", "descendant term\n");
        } else {
            holdSignals("leader ready\n", "leader term\n");
        }
        while (true) {
            ::pause();
        }
    }
    return 64;
}
