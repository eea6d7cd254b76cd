#include "coding-support/Diagnostics/CodingLog.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

namespace CodingSupport {
namespace {

std::mutex handlerMutex;
std::shared_ptr<const CodingLogHandler> installedHandler;

} // namespace

void setCodingLogHandler(CodingLogHandler handler) {
    auto shared = handler ? std::make_shared<const CodingLogHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(handlerMutex);
    installedHandler = std::move(shared);
}

void logCodingMessage(std::string_view message) {
    std::shared_ptr<const CodingLogHandler> handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = installedHandler;
    }
    if (handler) {
        (*handler)(message);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    }
}

} // namespace CodingSupport
