#include "Platform/Simulator/Viewer/HostEventLoopActivity.hpp"

#include "Platform/Concurrency/NestedWorkScope.hpp"
#include "Platform/Concurrency/Runtime.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

#include <optional>

namespace Simulator {

namespace {

QEvent::Type probeType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

HostEventLoopActivity::HostEventLoopActivity() {
    // An application's filter sees every event delivered to an object of the main thread.
    QCoreApplication::instance()->installEventFilter(this);
}

HostEventLoopActivity::~HostEventLoopActivity() {
    if (auto* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
    release();
}

bool HostEventLoopActivity::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == probeType()) {
        // Qt delivers events posted during a pass in the next one, higher priorities first: the probe comes
        // back after everything queued with it, and whatever that posted in turn is delivered before its repost.
        if (delivered_ != deliveredAtProbe_) {
            postProbe();
        } else {
            release();
        }
        return true;
    }
    ++delivered_;
    hold();
    return false;
}

void HostEventLoopActivity::hold() {
    if (!holding_) {
        holding_ = true;
        Concurrency::Runtime::beginActivity();
        Concurrency::BlockingScope::enterCountedWork();
        postProbe();
    }
}

bool HostEventLoopActivity::waitServing(const std::function<bool()>& done, Concurrency::Instant deadline) {
    // The event being delivered (and the job it runs) waits: its hold ends, and the inner loop takes its own.
    const bool held = holding_;
    release();
    {
        Concurrency::NestedWorkScope waiting;
        QEventLoop loop;
        {
            std::lock_guard lock(loopsMutex_);
            loops_.push_back(&loop);
        }
        std::optional<Concurrency::Runtime::TimerID> timer;
        if (deadline != Concurrency::Instant::distantFuture()) {
            timer = Concurrency::Runtime::scheduleTimer(deadline, [this] { wake(); });
        }
        // A loop asked to end at once has been told the program ends.
        while (!done() && Concurrency::Runtime::now() < deadline && loop.exec() >= 0) {
        }
        if (timer) {
            Concurrency::Runtime::cancelTimer(*timer);
        }
        {
            std::lock_guard lock(loopsMutex_);
            std::erase(loops_, &loop);
        }
        release();
    }
    if (held) {
        hold();
    }
    return done();
}

void HostEventLoopActivity::wake() {
    std::lock_guard lock(loopsMutex_);
    for (auto* loop : loops_) {
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
}

void HostEventLoopActivity::postProbe() {
    deliveredAtProbe_ = delivered_;
    QCoreApplication::postEvent(this, new QEvent(probeType()), Qt::LowEventPriority);
}

void HostEventLoopActivity::release() {
    if (holding_) {
        holding_ = false;
        Concurrency::BlockingScope::leaveCountedWork();
        Concurrency::Runtime::endActivity();
    }
}

} // namespace Simulator
