#pragma once

#include "Platform/Concurrency/Clock.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class QEvent;
class QEventLoop;

namespace Simulator {

// Counts the program's Qt event loop as the runtime's activity while it has work: from any event it delivers on
// the main thread until a probe posted at low priority (so behind everything already queued) comes back with
// nothing delivered since. Layouts, repaints and queued calls run as posted events the runtime does not see;
// without this the virtual clock could move, and the machine read as idle, while widgets are still to move.
//
// The hold is the main thread's counted work: a blocking wait on that thread lets it go, as it does a job's.
class HostEventLoopActivity final : public QObject {
public:
    HostEventLoopActivity();
    ~HostEventLoopActivity() override;
    HostEventLoopActivity(const HostEventLoopActivity&) = delete;
    HostEventLoopActivity& operator=(const HostEventLoopActivity&) = delete;

    // Whether the loop counts as busy now.
    bool isHolding() const { return holding_; }

    // Runs a loop of the main thread's events inside the caller until `done` holds (true) or `deadline` passes on
    // the runtime's clock (false), as a modal prompt runs one: the screens keep drawing and taking input. The work
    // around it counts as waiting meanwhile, the inner loop's work as its own. A program told to end ends it.
    bool waitServing(const std::function<bool()>& done, Concurrency::Instant deadline);
    // Has each wait in progress look at its condition again; from any thread.
    void wake();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hold();
    void postProbe();
    void release();

    bool holding_ = false;
    std::mutex loopsMutex_;
    // The waits in progress, innermost last.
    std::vector<QEventLoop*> loops_;
    std::uint64_t delivered_ = 0;
    std::uint64_t deliveredAtProbe_ = 0;
};

} // namespace Simulator
