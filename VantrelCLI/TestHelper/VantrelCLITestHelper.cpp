// The command-line front end of the companion protocol, as a child program for the tests: it reads its words
// (and standard input for "--stdin") into a request with the command grammar, sends it to the socket with
// the client, prints the reply as the tool does and exits with 0, or with the status of the reply's error or
// of the error that ended the request (1 for any other failure). Help and version texts are printed.
#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"
#include "VantrelCLI/Output/VantrelCommandOutput.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Transport/VantrelCLIClient.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/Data.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace VantrelCLI;

Foundation::Data standardInput() {
    Foundation::Data input;
    std::uint8_t buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        input.insert(input.end(), buffer, buffer + count);
    }
    return input;
}

void print(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
}

// An error that ended the request, printed as the reply carrying it would be.
int printFailure(const CLIRequest& request, const CLIError& error, bool json) {
    CLIResponse reply;
    reply.requestId = request.id;
    reply.error = error;
    print(stderr, VantrelCommandOutput::render(reply, json));
    return error.exitCode();
}

Concurrency::Task<int> runCommand(std::vector<std::string> words) {
    std::optional<Foundation::Data> input;
    for (const auto& word : words) {
        if (word == "--stdin") {
            input = standardInput();
        }
    }
    CLIInvocation invocation;
    std::optional<CLIError> refusal;
    try {
        invocation = VantrelCommandParser::parse(words, input);
    } catch (const CLIError& error) {
        refusal = error;
    }
    if (refusal) {
        co_return printFailure(invocation.request, *refusal, false);
    }
    if (invocation.help) {
        print(stdout, *invocation.help);
        co_return 0;
    }
    auto client = VantrelCLIClient::make();
    std::optional<CLIResponse> reply;
    std::optional<CLIError> failure;
    std::string unreadable;
    try {
        reply = co_await client->send(invocation.request, invocation.socketPath, invocation.timeout);
    } catch (const CLIError& error) {
        failure = error;
    } catch (const std::exception& error) {
        unreadable = error.what();
    }
    if (failure) {
        co_return printFailure(invocation.request, *failure, invocation.json);
    }
    if (!reply) {
        // A reply that is not a response document.
        print(stderr, unreadable);
        co_return 1;
    }
    print(stdout, VantrelCommandOutput::render(*reply, invocation.json));
    co_return reply->error ? reply->error->exitCode() : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    auto& mainActor = Concurrency::MainActor::shared();
    auto command = Concurrency::spawn(
        mainActor, [words]() -> Concurrency::Task<int> { co_return co_await runCommand(words); });
    command.whenFinished([] { Concurrency::MainActor::shared().wakeUp(); });
    // The request's own timeout ends every wait; the limit only guards against a wait nothing can end.
    if (!mainActor.runUntil([&] { return command.isFinished(); }, std::chrono::minutes(10))) {
        return 1;
    }
    try {
        return command.result();
    } catch (const std::exception& error) {
        print(stderr, error.what());
        return 1;
    }
}
