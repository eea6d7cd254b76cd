#pragma once

#include "Platform/Combine/Core/Conduit.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Combine::detail {

// The shared state behind the subjects and the observable properties: the subscribers, the current value (when
// there is one) and the completion. A send queues the value to every subscriber under the lock, so all of them
// see sends in one order, and delivers after releasing it. Subscriptions keep the state alive; a cancelled one
// is forgotten at once.
template <class T> class SubjectCore : public std::enable_shared_from_this<SubjectCore<T>> {
public:
    SubjectCore() = default;
    explicit SubjectCore(T current) : hasCurrent_(true), current_(std::move(current)) {}

    // Connects a subscriber. When there is a current value and `replay` is set, it is the first value delivered.
    void attach(std::shared_ptr<Subscriber<T>> subscriber, bool replay = true) {
        // Without demand a plain subject drops values; one with a current value keeps the newest for later.
        auto link = std::make_shared<Link>(std::move(subscriber),
                                           hasCurrent_ ? Link::Overflow::keepLatest : Link::Overflow::drop,
                                           this->weak_from_this());
        {
            std::lock_guard lock(mutex_);
            if (completion_) {
                link->enqueueCompletion(*completion_);
            } else {
                if (replay && hasCurrent_) {
                    link->enqueue(*current_);
                }
                auto links = std::make_shared<Links>(*links_);
                links->push_back(link);
                links_ = std::move(links);
            }
        }
        link->start();
    }

    // Sends `value` to every subscriber when `accept(current, value)` allows it; returns whether it did.
    template <class Accept> bool send(const T& value, Accept&& accept) {
        std::shared_ptr<const Links> links;
        {
            std::lock_guard lock(mutex_);
            if (completion_ || !accept(current_, value)) {
                return false;
            }
            if (hasCurrent_) {
                current_ = value;
            }
            links = links_;
            for (const auto& link : *links) {
                link->enqueue(value);
            }
        }
        for (const auto& link : *links) {
            link->drain();
        }
        return true;
    }

    void send(Completion completion) {
        std::shared_ptr<const Links> links;
        {
            std::lock_guard lock(mutex_);
            if (completion_) {
                return;
            }
            completion_ = completion;
            links = std::exchange(links_, std::make_shared<const Links>());
            for (const auto& link : *links) {
                link->enqueueCompletion(completion);
            }
        }
        for (const auto& link : *links) {
            link->drain();
        }
    }

    T current() const {
        std::lock_guard lock(mutex_);
        return *current_;
    }

private:
    class Link final : public Conduit<T> {
    public:
        using typename Conduit<T>::Overflow;
        Link(std::shared_ptr<Subscriber<T>> subscriber, Overflow overflow, std::weak_ptr<SubjectCore> core)
            : Conduit<T>(std::move(subscriber), overflow), core_(std::move(core)) {}

    private:
        void didStop() override {
            if (auto core = core_.lock()) {
                core->detach(this);
            }
        }
        std::weak_ptr<SubjectCore> core_;
    };
    using Links = std::vector<std::shared_ptr<Link>>;

    void detach(const Link* link) {
        std::shared_ptr<const Links> dropped;
        std::lock_guard lock(mutex_);
        auto found = std::find_if(links_->begin(), links_->end(), [link](const auto& l) { return l.get() == link; });
        if (found == links_->end()) {
            return;
        }
        auto links = std::make_shared<Links>();
        links->reserve(links_->size() - 1);
        for (const auto& l : *links_) {
            if (l.get() != link) {
                links->push_back(l);
            }
        }
        dropped = std::exchange(links_, std::move(links));
    }

    const bool hasCurrent_ = false;
    mutable std::mutex mutex_;
    std::optional<T> current_;
    // Copied on change, so a send delivers from a snapshot without holding the lock.
    std::shared_ptr<const Links> links_ = std::make_shared<const Links>();
    std::optional<Completion> completion_;
};

} // namespace Combine::detail
