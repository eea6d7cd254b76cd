#pragma once

#include "VantrelIPC/Client/VantrelClient.hpp"
#include "VantrelIPC/Server/VantrelServer.hpp"
#include "VantrelIPC/tests/LinkTestSupport.hpp"
#include "VantrelIPC/tests/ScriptedService.hpp"

#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Network/tests/SocketFolder.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

// A server over a scripted service on a socket in a private folder of the test, and clients of it. Made and
// finished inside the test's run, on the main actor.
struct LinkWorld {
    explicit LinkWorld(const SocketFolder& folder,
                       Concurrency::Duration idleTimeout = std::chrono::seconds(60))
        : path(folder / "ipc/layout.sock"), service(std::make_shared<ScriptedService>()),
          server(VantrelIPC::VantrelServer::make(service, path, idleTimeout)) {}

    std::string path;
    std::shared_ptr<ScriptedService> service;
    std::shared_ptr<VantrelIPC::VantrelServer> server;

    std::shared_ptr<VantrelIPC::VantrelClient>
    client(Concurrency::Duration timeout = std::chrono::seconds(30)) const {
        return VantrelIPC::VantrelClient::make(path, timeout);
    }
    LinkTesting::RawEnd rawClient() const { return LinkTesting::rawClient(path); }

    // Lets held calls go and stops the server, so that nothing of the test outlives its run.
    Concurrency::Task<void> finish() {
        service->releaseAll();
        co_await LinkTesting::settle();
        server->stop();
        co_await LinkTesting::settle();
    }
};

// Lines of the log (every file of it) that contain `text` and `also`, counted from the moment this is made,
// so that earlier tests and repeated runs do not count. Counted file by file: the log's budget removes its oldest
// files as it grows, and the lines that go with them were not added.
class LoggedLines {
public:
    explicit LoggedLines(std::string text, std::string also = {})
        : text_(std::move(text)), also_(std::move(also)), before_(countsNow()) {}

    long added() const {
        long count = 0;
        for (const auto& [path, now] : countsNow()) {
            auto before = before_.find(path);
            count += now - (before == before_.end() ? 0 : before->second);
        }
        return count;
    }

private:
    std::map<std::string, long> countsNow() const {
        CoreSupport::Logger::flush();
        CoreSupport::Logger::BudgetedLogFileManager manager(
            CoreSupport::Logger::configurationInForce().logsDirectoryURL,
            CoreSupport::Logger::StoragePolicy{});
        std::map<std::string, long> counts;
        for (const auto& file : manager.sortedLogFileInfos()) {
            long& count = counts[file.url.path()];
            for (const auto& line : LogFiles::lines(file.url)) {
                count += line.find(text_) != std::string::npos && line.find(also_) != std::string::npos ? 1 : 0;
            }
        }
        return counts;
    }

    std::string text_;
    std::string also_;
    std::map<std::string, long> before_;
};

// How an operation ended: "ok", its link error's wire text, "cancelled", or another error's own text.
template <class Awaitable> Concurrency::Task<std::string> outcomeOf(Awaitable operation) {
    try {
        co_await std::move(operation);
        co_return "ok";
    } catch (const VantrelIPC::VantrelIPCError& error) {
        co_return std::string(error.wireText());
    } catch (const Concurrency::CancellationError&) {
        co_return "cancelled";
    } catch (const std::exception& error) {
        co_return std::string(error.what());
    }
}

// Starts `operation` (a task) on the main actor now; its outcome is awaited later.
template <class Operation> Concurrency::TaskHandle<std::string> started(Operation operation) {
    return Concurrency::spawn(Concurrency::MainActor::shared(),
                              [operation = std::move(operation)]() mutable -> Concurrency::Task<std::string> {
                                  co_return co_await outcomeOf(operation());
                              });
}
