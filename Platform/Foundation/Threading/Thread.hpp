#pragma once

#include "Platform/Concurrency/UniqueFunction.hpp"

#include <memory>
#include <string>
#include <thread>

namespace Foundation {

enum class QualityOfService : int {
    userInteractive = 0x21,
    userInitiated = 0x19,
    utility = 0x11,
    background = 0x09,
    defaultQoS = -1,
};

// A named operating-system thread. The name is kept in full (the kernel's copy is cut to 15 characters).
class Thread : public std::enable_shared_from_this<Thread> {
public:
    explicit Thread(Concurrency::UniqueFunction<void()> body);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void setName(std::string name);
    std::string name() const;
    void setQualityOfService(QualityOfService qos) { qualityOfService_ = qos; }
    QualityOfService qualityOfService() const { return qualityOfService_; }

    // Starts the thread once; the thread object stays alive until the body returns.
    void start();
    bool isExecuting() const;
    bool isFinished() const;

    // The name of the calling thread: its Thread's name, "main" for the main thread, else empty.
    static std::string currentName();
    static bool isMainThread();
    // The Thread object running the caller, or null for threads not started through this type.
    static std::shared_ptr<Thread> current();

private:
    Concurrency::UniqueFunction<void()> body_;
    std::string name_;
    QualityOfService qualityOfService_ = QualityOfService::defaultQoS;
    enum class State { created, executing, finished };
    std::atomic<State> state_{State::created};
};

} // namespace Foundation
