#include "Platform/Simulator/Viewer/HostEventLoopActivity.hpp"

#include "Platform/Concurrency/Runtime.hpp"

#include <QCoreApplication>
#include <QEvent>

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
    if (!holding_) {
        holding_ = true;
        Concurrency::Runtime::beginActivity();
        Concurrency::BlockingScope::enterCountedWork();
        postProbe();
    }
    return false;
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
