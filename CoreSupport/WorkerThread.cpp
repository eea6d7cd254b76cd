/*
 * Runs work items on one thread by way of its run loop. An immediate item goes straight to the
 * queue and signals the loop's source, whose block drains the queue; a delayed item waits beside
 * its timer and joins the tail of the queue when the timer fires. One lock guards the queue, the
 * delayed items, the loop, the source and the stopped flag. Work and onCancel callbacks are called
 * with that lock released, so they may call back into the worker.
 */
#include "CoreSupport/WorkerThread.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/Runtime.hpp"

#include <cmath>

namespace CoreSupport {

using Foundation::RunLoop;

namespace {
std::string displayName(const std::string& name) { return name.empty() ? "Thread" : name; }
} // namespace

std::string WorkerThread::composeID(const std::string& description, const std::source_location& location) {
    return description + "-" + fileIdentifier(location) + "-" + std::to_string(location.line());
}

std::shared_ptr<WorkerThread> WorkerThread::make(std::optional<std::string> name) {
    auto worker = std::shared_ptr<WorkerThread>(new WorkerThread());
    worker->readyGroup_ = Foundation::DispatchGroup::make();
    // Entered before the thread starts, so the wait below cannot pass until threadMain leaves the
    // group.
    worker->readyGroup_->enter();
    std::weak_ptr<WorkerThread> weak = worker;
    auto threadName = name.value_or("com.custom.worker.thread");
    // Starting the thread is real work: virtual time waits until its loop has made its first pass.
    auto starting = std::make_shared<Concurrency::ActivityToken>();
    worker->thread_ = std::make_shared<Foundation::Thread>([weak, threadName, starting] {
        // The worker owns the thread and the thread owns this block, so the capture is weak. The
        // strong reference taken here lasts as long as threadMain, which keeps the worker alive
        // while its loop runs.
        auto strong = weak.lock();
        if (!strong) {
            starting->release();
            return;
        }
        strong->threadMain(threadName, starting);
        strong.reset();
    });
    worker->thread_->setName(threadName);
    worker->thread_->setQualityOfService(Foundation::QualityOfService::userInteractive);
    worker->thread_->start();
    worker->readyGroup_->wait();
    return worker;
}

void WorkerThread::threadMain(const std::string& name, const std::shared_ptr<Concurrency::ActivityToken>& starting) {
    {
        std::lock_guard lock(lock_);
        runLoop_ = RunLoop::current();
    }
    installRunLoopSource();
    runLoop_->performBlock([starting] { starting->release(); });
    // Left only after the loop and its source are stored: once make() returns, a delayed item
    // finds a loop for its timer and an immediate one finds a source to signal.
    readyGroup_->leave();
    // The worker's lines go to the log, never to standard output: a write there blocks once nobody reads it.
    Logger::debug("[WorkerThread] " + displayName(name) + " started loop.");
    runLoop_->run();
    // Stopped before its first pass: the block above never ran, and virtual time must not wait for it.
    starting->release();
    Logger::debug("[WorkerThread] " + displayName(name) + " exited loop.");
}

WorkerThread::~WorkerThread() {
    Logger::debug("[WorkerThread] Deinit");
    // Weak references to the worker no longer lock at this point, so a late timer or source block
    // does nothing.
    stop();
}

std::shared_ptr<Foundation::RunLoop> WorkerThread::runLoop() const {
    std::lock_guard lock(lock_);
    return runLoop_;
}

void WorkerThread::installRunLoopSource() {
    // The source holds the worker weakly; a perform keeps it alive for its own duration.
    std::weak_ptr<WorkerThread> weak = weak_from_this();
    auto source = std::make_shared<Foundation::RunLoopSource>(0, [weak] {
        if (auto strong = weak.lock()) {
            strong->drainQueue();
        }
    });
    {
        std::lock_guard lock(lock_);
        runLoopSource_ = source;
    }
    RunLoop::current()->addSource(source, RunLoop::commonModes);
}

void WorkerThread::removeLocked(const std::string& id, std::vector<Work>& cancellations) {
    // Walks backwards so that the newest item is cancelled first. erase returns the position after
    // the removed item, and the next decrement steps to the one before it: removing x from a, x,
    // b, x takes the last x, passes b, takes the other x and ends at a.
    for (auto it = taskQueue_.end(); it != taskQueue_.begin();) {
        --it;
        if (it->id == id) {
            if (it->onCancel) {
                cancellations.push_back(std::move(it->onCancel));
            }
            it = taskQueue_.erase(it);
        }
    }
    if (auto delayed = delayedTasks_.find(id); delayed != delayedTasks_.end()) {
        delayed->second.timer->invalidate();
        if (delayed->second.task.onCancel) {
            cancellations.push_back(std::move(delayed->second.task.onCancel));
        }
        delayedTasks_.erase(delayed);
    }
}

void WorkerThread::enqueueItem(const std::string& id, Work work, Work onCancel, double delay) {
    std::vector<Work> cancellations;
    // Written as a negation so that a NaN delay, like zero or a negative one, counts as immediate.
    bool immediate = !(delay > 0);
    {
        std::unique_lock lock(lock_);
        if (isStopped_) {
            lock.unlock();
            if (onCancel) {
                onCancel();
            }
            return;
        }
        // Clears both the queue and the delayed items of this identifier, so the emplace below
        // cannot meet an existing entry and silently keep the old task.
        removeLocked(id, cancellations);
        if (!immediate) {
            std::weak_ptr<WorkerThread> weak = weak_from_this();
            auto timer = std::make_shared<Foundation::RunLoopTimer>(
                Concurrency::ContinuousClock::now() + Concurrency::seconds(delay), Concurrency::Duration::zero(),
                [weak, id](Foundation::RunLoopTimer&) {
                    if (auto strong = weak.lock()) {
                        strong->fireDelayedTask(id);
                    }
                });
            if (runLoop_) {
                // The entry is stored before the timer is added, and under the lock
                // fireDelayedTask takes, so even a very short delay finds its task.
                delayedTasks_.emplace(id, DelayedTask{timer, WorkItem{id, std::move(work), std::move(onCancel)}});
                runLoop_->addTimer(timer, RunLoop::commonModes);
            } else if (onCancel) {
                cancellations.push_back(std::move(onCancel));
            }
        } else {
            taskQueue_.push_back(WorkItem{id, std::move(work), std::move(onCancel)});
        }
    }
    for (auto& cancellation : cancellations) {
        cancellation();
    }
    if (immediate) {
        signalAndWake();
    }
}

void WorkerThread::signalAndWake() {
    std::shared_ptr<Foundation::RunLoopSource> source;
    {
        std::lock_guard lock(lock_);
        if (runLoop_) {
            // Stays null after stop(), which moves the source out; the call then does nothing.
            source = runLoopSource_;
        }
    }
    // Signalling wakes the loop if it sleeps; a loop still starting finds the signal on its first pass.
    if (source) {
        source->signal();
    }
}

void WorkerThread::drainQueue() {
    std::unique_lock lock(lock_);
    while (!taskQueue_.empty()) {
        auto item = std::move(taskQueue_.front());
        // Taken off the queue before it runs, so cancel, a replacement or stop can no longer reach
        // it.
        taskQueue_.pop_front();
        lock.unlock();
        item.work();
        item = WorkItem{}; // the item's captures go on the worker, not under the lock
        // The queue is checked again after each item: work added meanwhile runs in this same pass,
        // and a stop() that emptied the queue ends the loop.
        lock.lock();
    }
}

void WorkerThread::fireDelayedTask(const std::string& id) {
    {
        std::lock_guard lock(lock_);
        auto delayed = delayedTasks_.find(id);
        // The timer may already have fired when cancel or stop removed the entry; there is nothing
        // left to run.
        if (delayed == delayedTasks_.end()) {
            return;
        }
        // Queued rather than run here, so a delayed item waits its turn behind the items already
        // queued.
        taskQueue_.push_back(std::move(delayed->second.task));
        delayedTasks_.erase(delayed);
    }
    signalAndWake();
}

// Expects the identifier as composeID builds it. An unknown identifier, or one whose item has
// already started, is left alone.
void WorkerThread::cancel(const std::string& id) {
    std::vector<Work> cancellations;
    {
        std::lock_guard lock(lock_);
        removeLocked(id, cancellations);
    }
    for (auto& cancellation : cancellations) {
        cancellation();
    }
}

bool WorkerThread::isStopped() const {
    std::lock_guard lock(lock_);
    return isStopped_;
}

// May be called repeatedly; only the first call has an effect. It does not join the thread, so an
// item already running may still be going when it returns.
void WorkerThread::stop() {
    std::vector<Work> cancellations;
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Foundation::RunLoopSource> source;
    {
        std::lock_guard lock(lock_);
        if (isStopped_) {
            return;
        }
        // Set under the same lock that empties the containers, so an enqueueItem that comes later
        // sees the flag and cancels its item instead of leaving it in a queue nobody drains.
        isStopped_ = true;
        for (auto& [id, delayed] : delayedTasks_) {
            delayed.timer->invalidate();
            if (delayed.task.onCancel) {
                cancellations.push_back(std::move(delayed.task.onCancel));
            }
        }
        delayedTasks_.clear();
        for (auto& item : taskQueue_) {
            if (item.onCancel) {
                cancellations.push_back(std::move(item.onCancel));
            }
        }
        taskQueue_.clear();
        loop = runLoop_;
        source = std::move(runLoopSource_);
    }
    for (auto& cancellation : cancellations) {
        cancellation();
    }
    if (loop) {
        loop->stop();
        if (source) {
            source->invalidate();
        }
        // Comes after the stop request, so that a sleeping loop wakes to find it.
        loop->wakeUp();
    }
}

} // namespace CoreSupport
