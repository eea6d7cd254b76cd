#pragma once

#include "Platform/Combine/Combine.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace CoreSupport {

// Subscriptions kept alive exactly as long as their owner: the bag is attached to the owner, and when the owner
// goes the bag goes and cancels them.
class CancellableBag {
public:
    CancellableBag() = default;
    CancellableBag(const CancellableBag&) = delete;
    CancellableBag& operator=(const CancellableBag&) = delete;

    void insert(Combine::AnyCancellable cancellable) {
        std::lock_guard lock(lock_);
        subscriptions_.push_back(std::move(cancellable));
    }

    std::size_t count() const {
        std::lock_guard lock(lock_);
        return subscriptions_.size();
    }

    // The bag attached to `owner`, attached on first use.
    static std::shared_ptr<CancellableBag> of(NSObject& owner);

private:
    mutable std::mutex lock_;
    std::vector<Combine::AnyCancellable> subscriptions_;
};

// Keeps `cancellable` for as long as `owner` lives.
void store(Combine::AnyCancellable cancellable, NSObject& owner);

} // namespace CoreSupport
