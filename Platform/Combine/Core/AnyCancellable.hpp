#pragma once

#include "Platform/Combine/Core/Cancellable.hpp"
#include "Platform/Concurrency/UniqueFunction.hpp"

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace Combine {

// Owns a cancellation: cancels it when destroyed, so a subscription lives exactly as long as its holder keeps
// the token. Move-only; a bag of tokens (a vector or set owned by the subscriber) keeps several alive.
class [[nodiscard]] AnyCancellable final {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::shared_ptr<Cancellable> target) : target_(std::move(target)) {}
    explicit AnyCancellable(Concurrency::UniqueFunction<void()> cancel);

    AnyCancellable(AnyCancellable&& other) noexcept = default;
    AnyCancellable& operator=(AnyCancellable&& other) noexcept;
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable() { cancel(); }

    // Cancels once; later calls do nothing.
    void cancel();
    // Whether a cancellation is still held (not yet cancelled, not moved away).
    explicit operator bool() const { return target_ != nullptr; }

    // Moves this token into the bag, which keeps the subscription alive until the bag lets go of it.
    void store(std::vector<AnyCancellable>& bag) &&;
    void store(std::set<AnyCancellable>& bag) &&;

    // By identity, so tokens can live in a set.
    friend bool operator<(const AnyCancellable& a, const AnyCancellable& b) {
        return std::less<const Cancellable*>()(a.target_.get(), b.target_.get());
    }
    friend bool operator==(const AnyCancellable& a, const AnyCancellable& b) { return a.target_ == b.target_; }

private:
    std::shared_ptr<Cancellable> target_;
};

} // namespace Combine
