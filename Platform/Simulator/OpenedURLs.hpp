#pragma once

#include "Platform/Simulator/RecentLog.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Simulator {

class Machine;

// What the machine was asked to open by address: folders shown in the file browser, files and web addresses
// handed to their applications. Web addresses are recorded, never fetched.
class OpenedURLs {
public:
    enum class Handler { fileBrowser, document, webBrowser, other };
    struct Request {
        std::string address;
        Handler handler = Handler::other;
        friend bool operator==(const Request&, const Request&) = default;
    };

    // The machine's own log (kept beside the machine, for as long as it lives).
    template <class MachineType = Machine> static OpenedURLs& of(MachineType& machine) {
        static std::mutex tableMutex;
        static std::map<const MachineType*, std::pair<std::weak_ptr<MachineType>, std::shared_ptr<OpenedURLs>>> table;
        std::lock_guard lock(tableMutex);
        std::erase_if(table, [](const auto& item) { return item.second.first.expired(); });
        auto& entry = table[&machine];
        if (!entry.second) {
            entry = {machine.weak_from_this(), std::make_shared<OpenedURLs>()};
        }
        return *entry.second;
    }

    void record(Request request) {
        std::lock_guard lock(mutex_);
        log_.append(std::move(request));
    }
    // The latest 1024, oldest first.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return log_.entries();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        log_.clear();
    }

private:
    mutable std::mutex mutex_;
    RecentLog<Request, 1024> log_;
};

} // namespace Simulator
