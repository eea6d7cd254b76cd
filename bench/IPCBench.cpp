// Layout-link requests per second, client to server over a local socket, against the lower bound of the same
// frames echoed raw over a socket pair.
//
// The client and server run on the main actor with every callback hopping there, as in the product; the echo
// is two threads doing blocking reads and writes, with no JSON and no hops. Both move the same request frame,
// one at a time and many in flight. At the end the program prints how many times slower the link is than the
// echo.

#include "VantrelIPC/Client/VantrelClient.hpp"
#include "VantrelIPC/Protocol/IPCRequest.hpp"
#include "VantrelIPC/Server/VantrelServer.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"

#include "BenchmarkRun.hpp"
#include "SocketTransfer.hpp"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Concurrency::Task;
using Concurrency::TestRuntime;
using namespace VantrelIPC;

const VantrelRestoreTarget target{Foundation::UUID(), "BENCH-SPACE", "BENCH-DISPLAY"};

// Answers at once: the link's own cost is what is measured.
class ReadyService : public VantrelLayoutService {
public:
    VantrelLayoutState captureLayoutState(const std::set<std::uint32_t>&) override { return {}; }
    std::optional<std::string> captureLayout(const VantrelLayoutCapture&) override { return std::nullopt; }
    Task<void> beginLayoutRestore(Foundation::UUID) override { co_return; }
    Task<void> endLayoutRestore(Foundation::UUID) override { co_return; }
    bool isLayoutReady(const VantrelRestoreTarget&) override { return true; }
    Task<void> acceptLayoutWindows(VantrelRestoreTarget, std::vector<VantrelWindowIdentity>) override {
        co_return;
    }
    Task<void> applyLayout(VantrelLayoutRestore) override { co_return; }
    Task<void> applyFloatingStates(VantrelFloatingRestore) override { co_return; }
    Task<void> commitLayout(VantrelRestoreTarget) override { co_return; }
};

// A private folder for the socket, removed with the value.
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
    std::string socketPath() const { return path_ + "/ipc/layout.sock"; }

private:
    std::string path_;
};

// Requests answered by the server, `inFlight` at a time.
void BM_ClientToServer(benchmark::State& state) {
    auto inFlight = static_cast<int>(state.range(0));
    BenchFolder folder;
    TestRuntime::run([&]() -> Task<void> {
        auto server =
            VantrelServer::make(std::make_shared<ReadyService>(), folder.socketPath(), std::chrono::hours(1));
        co_await server->start();
        auto client = VantrelClient::make(folder.socketPath(), std::chrono::seconds(30));
        co_await client->beginLayoutRestore(
            target.sessionID); // connects, and opens the session the requests name
        bool ready = co_await client->isLayoutReady(target);
        if (!ready) {
            BenchmarkRun::fail(state, "the server did not answer");
        }
        std::vector<Concurrency::TaskHandle<bool>> requests;
        for (auto _ : state) {
            requests.clear();
            for (int i = 0; i < inFlight; ++i) {
                requests.push_back(
                    Concurrency::spawn(Concurrency::MainActor::shared(), [client]() -> Task<bool> {
                        co_return co_await client->isLayoutReady(target);
                    }));
            }
            for (auto& request : requests) {
                if (!co_await request.value()) {
                    BenchmarkRun::fail(state, "a request was not answered");
                }
            }
        }
        state.SetItemsProcessed(state.iterations() * inFlight);
        client->close();
        server->stop();
    });
}

using SocketTransfer::readFully;
using SocketTransfer::writeFully;

// The lower bound: the same request frame written, echoed back by another thread and read, with nothing else.
void BM_RawFramedEcho(benchmark::State& state) {
    auto inFlight = static_cast<int>(state.range(0));
    auto body = Foundation::JSONEncoder().encodeToString(
        IPCRequest{3, Foundation::UUID(), IPCCommand::isLayoutReady(target)});
    std::vector<std::uint8_t> frame = {0, 0, static_cast<std::uint8_t>(body.size() >> 8),
                                       static_cast<std::uint8_t>(body.size())};
    frame.insert(frame.end(), body.begin(), body.end());
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        BenchmarkRun::fail(state, "no socket pair");
        return;
    }
    std::thread echo([fd = ends[1]] {
        std::vector<std::uint8_t> buffer;
        std::uint8_t header[4];
        while (readFully(fd, header, 4)) {
            std::size_t length = (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16) |
                                 (std::size_t(header[2]) << 8) | header[3];
            buffer.resize(4 + length);
            std::copy(header, header + 4, buffer.begin());
            if (!readFully(fd, buffer.data() + 4, length) || !writeFully(fd, buffer.data(), buffer.size())) {
                break;
            }
        }
        ::close(fd);
    });
    std::vector<std::uint8_t> reply(frame.size());
    for (auto _ : state) {
        for (int i = 0; i < inFlight; ++i) {
            if (!writeFully(ends[0], frame.data(), frame.size())) {
                BenchmarkRun::fail(state, "the echo went away");
            }
        }
        for (int i = 0; i < inFlight; ++i) {
            if (!readFully(ends[0], reply.data(), reply.size()) || reply != frame) {
                BenchmarkRun::fail(state, "the echo answered something else");
            }
        }
    }
    ::shutdown(ends[0], SHUT_RDWR);
    echo.join();
    ::close(ends[0]);
    state.SetItemsProcessed(state.iterations() * inFlight);
}

BENCHMARK(BM_ClientToServer)->Arg(1)->Arg(32)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawFramedEcho)->Arg(1)->Arg(32)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Prints, after the usual table, how many times slower the link is than the echo for each number in flight.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto rate = run.counters.find("items_per_second");
            if (run.error_occurred || rate == run.counters.end() || run.run_type != Run::RT_Iteration) {
                continue;
            }
            // "BM_ClientToServer/32/real_time": the benchmark, then the number in flight.
            auto name = run.benchmark_name();
            auto first = name.find('/');
            auto second = name.find('/', first + 1);
            rates_[name.substr(0, first)][name.substr(first + 1, second - first - 1)] = rate->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto& link = rates_["BM_ClientToServer"];
        const auto& echo = rates_["BM_RawFramedEcho"];
        for (const auto& [inFlight, linkRate] : link) {
            auto found = echo.find(inFlight);
            if (found != echo.end() && linkRate > 0) {
                std::printf("%s in flight: link %.0f requests/s, raw echo %.0f/s: the link takes %.1fx the "
                            "echo's time\n",
                            inFlight.c_str(), linkRate, found->second, found->second / linkRate);
            }
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> rates_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    auto ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return BenchmarkRun::exitStatus(ran);
}
