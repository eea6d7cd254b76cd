#pragma once

#include <QObject>

#include <cstdint>

class QEvent;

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void postProbe();
    void release();

    bool holding_ = false;
    std::uint64_t delivered_ = 0;
    std::uint64_t deliveredAtProbe_ = 0;
};

} // namespace Simulator
