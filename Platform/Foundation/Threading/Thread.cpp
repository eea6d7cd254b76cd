/*
 * Runs a body once on a detached operating-system thread and lets code on it find its Thread
 * through a thread-local weak pointer.
 */
#include "Platform/Foundation/Threading/Thread.hpp"

#include "Platform/Concurrency/Runtime.hpp"

#include <pthread.h>

namespace Foundation {
namespace {
thread_local std::weak_ptr<Thread> currentThread;
}

Thread::Thread(Concurrency::UniqueFunction<void()> body) : body_(std::move(body)) {}
Thread::~Thread() = default;

void Thread::setName(std::string name) { name_ = std::move(name); }
std::string Thread::name() const { return name_; }

void Thread::start() {
    auto expected = State::created;
    // Only the caller that moves created to executing goes on, so a second or concurrent start
    // does nothing.
    if (!state_.compare_exchange_strong(expected, State::executing)) {
        return;
    }
    // The captured pointer keeps the object alive without a join, so the Thread must already be
    // owned by a shared_ptr.
    auto self = shared_from_this();
    std::thread([self] {
        currentThread = self;
        // pthread_setname_np refuses a longer name outright instead of cutting it.
        auto kernelName = self->name_.substr(0, 15);
        pthread_setname_np(pthread_self(), kernelName.c_str());
        self->body_();
        // Frees what the body captured before isFinished can turn true.
        self->body_ = nullptr;
        self->state_ = State::finished;
        currentThread.reset();
    }).detach();
}

bool Thread::isExecuting() const { return state_ == State::executing; }
bool Thread::isFinished() const { return state_ == State::finished; }

std::string Thread::currentName() {
    if (auto thread = currentThread.lock()) {
        return thread->name();
    }
    return isMainThread() ? "main" : "";
}

bool Thread::isMainThread() { return Concurrency::Runtime::isMainThread(); }

std::shared_ptr<Thread> Thread::current() { return currentThread.lock(); }

} // namespace Foundation
