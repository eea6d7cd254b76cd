// A stand-in for the companion's command-line tool, for the tests: it reads its words with the command grammar
// (refusing what the tool refuses), records every argument list it receives, and answers from the scenario file
// named by VANTREL_STAND_IN_SCENARIO (a test's launcher script sets it):
//
//   {"record": "<file>", "state": <CLIState>, "replies": {"<operation>": [<step>, …]}}
//
// The n-th call of an operation takes its n-th step (the last one repeats). A step may hold "sleep" (seconds on
// the simulated Mac's clock, through its `machine` tool, before answering), "touch" (a file made then), "stdout"
// (printed instead of a reply), "oversize" (that many bytes printed instead), "stderr", "exit" (the status),
// "error" (the reply's error), "protocolVersion", "result" (a mutation result), and for "operation" polls
// "status", "finished" and "operationError". Without a step, "state" and "windows" answer from the scenario's
// state and a mutation completes the window its first word names.
#include "VantrelCLI/Grammar/VantrelCommandParser.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIJSON.hpp"
#include "VantrelCLI/Reply/CLIResponse.hpp"
#include "VantrelCLI/Request/CLIOperation.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace VantrelCLI;

nlohmann::json readJSONFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
}

// How often this operation was called before, from the record; then this call is added to it.
std::size_t recordCall(const std::string& recordPath, const std::string& operation,
                       const std::vector<std::string>& arguments) {
    std::size_t earlier = 0;
    {
        std::ifstream record(recordPath);
        std::string line;
        while (std::getline(record, line)) {
            if (!line.empty() && nlohmann::json::parse(line).value("operation", std::string()) == operation) {
                ++earlier;
            }
        }
    }
    std::string line = nlohmann::json{{"operation", operation}, {"arguments", arguments}}.dump() + "\n";
    int fd = ::open(recordPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
    return earlier;
}

// Waits on the simulated Mac's clock.
void machineSleep(double seconds) {
    std::string amount = nlohmann::json(seconds).dump();
    std::vector<char*> words{const_cast<char*>("machine"), const_cast<char*>("sleep"), amount.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, "machine", nullptr, nullptr, words.data(), environ) != 0) {
        return;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void print(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

std::string encoded(const CLIResponse& reply) { return CLIJSON::encoder(false).encodeToString(reply); }

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const char* scenarioPath = std::getenv("VANTREL_STAND_IN_SCENARIO");
    if (scenarioPath == nullptr) {
        print(stderr, "no scenario\n");
        return 70;
    }
    auto scenario = readJSONFile(scenarioPath);
    auto recordPath = scenario.value("record", std::string(scenarioPath) + ".record");

    CLIInvocation invocation;
    try {
        invocation = VantrelCommandParser::parse(arguments);
    } catch (const CLIError& error) {
        recordCall(recordPath, "", arguments);
        CLIResponse reply;
        reply.error = error;
        print(stdout, encoded(reply) + "\n");
        return error.exitCode();
    }
    const auto& request = invocation.request;
    std::string operation(rawValue(request.operation));
    auto index = recordCall(recordPath, operation, arguments);

    nlohmann::json step = nlohmann::json::object();
    if (scenario.contains("replies") && scenario["replies"].contains(operation)) {
        const auto& steps = scenario["replies"][operation];
        if (!steps.empty()) {
            step = steps[std::min(index, steps.size() - 1)];
        }
    }
    if (step.contains("sleep")) {
        machineSleep(step["sleep"].get<double>());
    }
    if (step.contains("touch")) {
        std::ofstream(step["touch"].get<std::string>()) << "answered";
    }
    if (step.contains("stderr")) {
        print(stderr, step["stderr"].get<std::string>());
    }
    int status = step.value("exit", 0);
    if (step.contains("stdout")) {
        print(stdout, step["stdout"].get<std::string>());
        return status;
    }
    if (step.contains("oversize")) {
        std::string chunk(65536, ' ');
        for (auto left = step["oversize"].get<std::size_t>(); left > 0;) {
            auto count = std::min(left, chunk.size());
            std::fwrite(chunk.data(), 1, count, stdout);
            left -= count;
        }
        print(stdout, "{}");
        return status;
    }

    auto decoder = CLIJSON::decoder();
    CLIResponse reply;
    reply.requestId = request.id;
    reply.protocolVersion = step.value("protocolVersion", std::int64_t{2});
    auto state = decoder.decodeValue<CLIState>(scenario.value("state", nlohmann::json::object()));
    std::string reference = arguments.size() > 1 ? arguments[1] : std::string();
    if (step.contains("error")) {
        reply.error = decoder.decodeValue<CLIError>(step["error"]);
        status = step.value("exit", reply.error->exitCode());
    } else if (request.operation == CLIOperation::state) {
        reply.state = state;
    } else if (request.operation == CLIOperation::windows) {
        std::vector<CLIWindow> windows;
        for (const auto& window : state.windows) {
            if (!request.arguments.app || window.bundleId == *request.arguments.app) {
                windows.push_back(window);
            }
        }
        reply.windows = windows;
    } else if (request.operation == CLIOperation::operation) {
        CLIOperationRecord record;
        record.id = Foundation::UUID::fromString(reference).value_or(Foundation::UUID());
        record.status = step.value("status", std::string("succeeded"));
        if (step.value("finished", record.status != "queued" && record.status != "running")) {
            record.finishedAt = Foundation::Date::now();
        }
        if (step.contains("operationError")) {
            record.error = decoder.decodeValue<CLIError>(step["operationError"]);
        }
        CLIMutationResult result;
        result.completedWindowIds = {"completed-by-poll"};
        record.result = result;
        reply.operation = record;
    } else if (!isReadOnly(request.operation)) {
        CLIMutationResult result;
        if (step.contains("result")) {
            result = decoder.decodeValue<CLIMutationResult>(step["result"]);
        } else {
            result.completedWindowIds = {reference};
        }
        reply.result = result;
    }
    print(stdout, encoded(reply) + "\n");
    return status;
}
