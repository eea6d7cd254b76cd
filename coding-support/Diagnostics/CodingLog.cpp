/*
 * Keeps one process-wide message handler behind a mutex and, for each thread, a chain of live drop
 * counters linked through `outer_`. A message goes to the handler or, without one, to standard
 * error; a drop is added along the calling thread's chain.
 */
#include "coding-support/Diagnostics/CodingLog.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

namespace CodingSupport {
namespace {

std::mutex handlerMutex;
std::shared_ptr<const CodingLogHandler> installedHandler;
thread_local DroppedElementsWatch* innermostWatch = nullptr;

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
    // The lock is already released here, so a handler may itself log or install another; the
    // copied pointer keeps it alive if it is replaced meanwhile.
    if (handler) {
        (*handler)(message);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    }
}

DroppedElementsWatch::DroppedElementsWatch() : outer_(innermostWatch) {
    innermostWatch = this;
}

DroppedElementsWatch::~DroppedElementsWatch() {
    // Correct only if watches end in reverse order of construction, on the thread that made them,
    // as local variables do.
    innermostWatch = outer_;
}

void noteDroppedElements(std::size_t count) {
    for (auto* watch = innermostWatch; watch != nullptr; watch = watch->outer_) {
        watch->count_ += count;
    }
}

} // namespace CodingSupport
