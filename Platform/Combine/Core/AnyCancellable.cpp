/*
 * Implements the token that cancels what it holds at most once. Both the token and the wrapper
 * around a closure empty their own member before they run the cancellation, so a call that comes
 * back in while it runs finds nothing left to do.
 */
#include "Platform/Combine/Core/AnyCancellable.hpp"

#include <utility>

namespace Combine {
namespace {
class ActionCancellable final : public Cancellable {
public:
    explicit ActionCancellable(Concurrency::UniqueFunction<void()> action) : action_(std::move(action)) {}
    void cancel() override {
        if (auto action = std::exchange(action_, nullptr)) {
            action();
        }
    }

private:
    Concurrency::UniqueFunction<void()> action_;
};
} // namespace

AnyCancellable::AnyCancellable(Concurrency::UniqueFunction<void()> cancel)
    : target_(cancel ? std::make_shared<ActionCancellable>(std::move(cancel)) : nullptr) {}

AnyCancellable& AnyCancellable::operator=(AnyCancellable&& other) noexcept {
    if (this != &other) {
        // Ends the subscription held so far before taking over the other; the check above keeps
        // self-assignment from cancelling it.
        cancel();
        target_ = std::move(other.target_);
    }
    return *this;
}

void AnyCancellable::cancel() {
    if (auto target = std::exchange(target_, nullptr)) {
        target->cancel();
    }
}

void AnyCancellable::store(std::vector<AnyCancellable>& bag) && { bag.push_back(std::move(*this)); }

void AnyCancellable::store(std::set<AnyCancellable>& bag) && { bag.insert(std::move(*this)); }

} // namespace Combine
