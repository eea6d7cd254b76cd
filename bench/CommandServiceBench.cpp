// Command-protocol requests per second, each on a connection of its own as the command-line tool sends them,
// against the lower bound of frames of the same sizes echoed raw over a local socket.
//
// The client and server run on the main actor with every callback hopping there, as in the product, over a
// host that answers at once. The echo is a thread that accepts each connection, reads the request frame and
// writes back a frame as long as the real reply, with no JSON, no hops and no service. Each iteration times a
// batch of both in one run and reports their ratio, so the ratio does not depend on the machine.

#include "VantrelCLI/Reply/CLIJSON.hpp"
#include "VantrelCLI/Transport/VantrelCLIClient.hpp"
#include "VantrelCLI/Transport/VantrelCLIServer.hpp"
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"

#include "BenchmarkRun.hpp"
#include "SocketTransfer.hpp"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using namespace VantrelCLI;

constexpr int requestsPerIteration = 20;
constexpr int windowCount = 40;

CLIState benchState() {
    CLIState state;
    state.revision = "r1";
    state.ready = true;
    state.mode = CLIMode::flow;
    state.displays = {
        CLIDisplay{"color-lcd", "1", "Color LCD", CLIRect::make(0, 0, 1440, 900), {}, 2, true, "desktop1"}};
    state.desktops = {CLIDesktop{"desktop1", "10", 1, "color-lcd", true, false}};
    for (int number = 1; number <= windowCount; ++number) {
        CLIWindow window;
        window.id = "viewer" + std::to_string(number);
        window.title = "Viewer " + std::to_string(number);
        window.desktopIds = {"desktop1"};
        window.displayId = "color-lcd";
        window.frame = CLIRect::make(number, number, 600, 400);
        window.focused = number == 1;
        state.windows.push_back(std::move(window));
    }
    return state;
}

// Answers at once: the protocol's own cost is what is measured.
class ImmediateEnvironment : public VantrelCLIEnvironment {
public:
    CLIState state = benchState();

    Task<CLIState> currentState() override { co_return state; }
    Task<CLIMutationResult> executeCommand(const CLIResolvedCommand& command) override {
        CLIMutationResult result;
        result.completedWindowIds = {command.windows.front().id};
        co_return result;
    }
    Task<CLIMutationResult> executeFlowCommand(const CLIResolvedCommand&) override {
        co_return CLIMutationResult{};
    }
    Task<CLIMutationResult> executeSnapCommand(const CLIResolvedCommand&) override {
        co_return CLIMutationResult{};
    }
    Task<CLIMutationResult> previewCommand(const CLIResolvedCommand&) override {
        co_return CLIMutationResult{};
    }
};

CLIRequest benchRequest(CLIOperation operation) {
    CLIRequest request;
    request.operation = operation;
    if (operation == CLIOperation::setFrame) {
        request.arguments.window = "viewer7";
        request.arguments.frame = CLIRect::make(40, 40, 640, 480);
    }
    return request;
}

// A private folder for the sockets, removed with the value.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = "/tmp/dlk-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder for the socket");
        }
        path_ = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

using SocketTransfer::readFully;
using SocketTransfer::writeFully;

std::vector<std::uint8_t> frameOfLength(std::size_t length) {
    std::vector<std::uint8_t> frame(4 + length, 'x');
    frame[0] = static_cast<std::uint8_t>(length >> 24);
    frame[1] = static_cast<std::uint8_t>(length >> 16);
    frame[2] = static_cast<std::uint8_t>(length >> 8);
    frame[3] = static_cast<std::uint8_t>(length);
    return frame;
}

// The lower bound: one connection per request to a thread that reads the request frame and writes a reply
// frame of the real reply's length.
class RawEcho {
public:
    RawEcho(std::string path, std::size_t replyLength)
        : path_(std::move(path)), reply_(frameOfLength(replyLength)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address_.sun_family = AF_UNIX;
        std::memcpy(address_.sun_path, path_.data(), path_.size());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0 ||
            ::listen(listener_, 64) != 0) {
            throw std::runtime_error("cannot listen for the echo");
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~RawEcho() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    // One exchange on a new connection: false when it went wrong.
    bool exchange(const std::vector<std::uint8_t>& request) const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        std::vector<std::uint8_t> reply(reply_.size());
        bool done = ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) == 0 &&
                    writeFully(fd, request.data(), request.size()) &&
                    readFully(fd, reply.data(), reply.size());
        ::close(fd);
        return done;
    }

private:
    void serve() {
        std::vector<std::uint8_t> body;
        while (true) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            std::uint8_t header[4];
            if (readFully(fd, header, 4)) {
                std::size_t length = (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16) |
                                     (std::size_t(header[2]) << 8) | header[3];
                body.resize(length);
                if (readFully(fd, body.data(), length)) {
                    writeFully(fd, reply_.data(), reply_.size());
                }
            }
            ::close(fd);
        }
    }

    std::string path_;
    std::vector<std::uint8_t> reply_;
    int listener_ = -1;
    sockaddr_un address_{};
    std::thread thread_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Requests through client, server and service, then as many raw exchanges of the same sizes; `ratio` is the
// first time over the second.
void BM_CommandRequests(benchmark::State& state, CLIOperation operation) {
    BenchFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto environment = std::make_shared<ImmediateEnvironment>();
        auto server =
            VantrelCLIServer::make(VantrelCommandService::make(environment), folder / "cli/command.sock");
        co_await server->start();
        auto client = VantrelCLIClient::make();

        // One real exchange first, for the sizes of the echo's frames.
        auto sample = benchRequest(operation);
        auto sampleReply = co_await client->send(sample, server->socketPath(), 30);
        if (sampleReply.error) {
            BenchmarkRun::fail(state, sampleReply.error->message());
            co_return;
        }
        auto requestFrame = frameOfLength(CLIJSON::encoder(false).encodeToString(sample).size());
        RawEcho echo(folder / "echo.sock", CLIJSON::encoder(false).encodeToString(sampleReply).size());

        double serving = 0;
        double echoing = 0;
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            for (int index = 0; index < requestsPerIteration; ++index) {
                // A new id each time: every mutation is new work, as the tool's requests are.
                auto reply = co_await client->send(benchRequest(operation), server->socketPath(), 30);
                if (reply.error) {
                    BenchmarkRun::fail(state, reply.error->message());
                    co_return;
                }
            }
            serving += secondsSince(start);

            start = std::chrono::steady_clock::now();
            for (int index = 0; index < requestsPerIteration; ++index) {
                if (!echo.exchange(requestFrame)) {
                    BenchmarkRun::fail(state, "the echo did not answer");
                    co_return;
                }
            }
            echoing += secondsSince(start);
        }
        const auto requests = static_cast<double>(state.iterations() * requestsPerIteration);
        state.counters["requests_per_s"] = serving > 0 ? requests / serving : 0;
        state.counters["echo_per_s"] = echoing > 0 ? requests / echoing : 0;
        state.counters["service_ms"] =
            benchmark::Counter(serving * 1000.0, benchmark::Counter::kAvgIterations);
        state.counters["echo_ms"] = benchmark::Counter(echoing * 1000.0, benchmark::Counter::kAvgIterations);
        state.counters["ratio"] = echoing > 0 ? serving / echoing : 0;
        server->stop();
    });
}

BENCHMARK_CAPTURE(BM_CommandRequests, status, CLIOperation::status)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CommandRequests, setFrame, CLIOperation::setFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return BenchmarkRun::main(argc, argv);
}
