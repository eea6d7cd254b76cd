#include "Platform/Simulator/HostReopen.hpp"

#include <mutex>

namespace Simulator {
namespace {

std::mutex reopenMutex;
std::function<void()> reopenHandler;

} // namespace

void setHostReopenHandler(std::function<void()> handler) {
    std::lock_guard lock(reopenMutex);
    reopenHandler = std::move(handler);
}

std::function<void()> hostReopenHandler() {
    std::lock_guard lock(reopenMutex);
    return reopenHandler;
}

} // namespace Simulator
