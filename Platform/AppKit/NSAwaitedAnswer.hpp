#pragma once

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <memory>
#include <optional>

// Waits for the answer of something the user answers (an alert, a panel, a menu): the continuation is left in
// `slot` for the owner to resume. A cancelled caller has `cancel` run on the main thread while the owner lives,
// which should answer; it should capture nothing. The callables are named before they are passed: temporaries with captures that own
// something must not stand in a co_await expression, the compiler destroys them twice.
template <class T, class Owner, class Cancel>
Concurrency::Task<T> NSAwaitedAnswer(Owner& owner, std::optional<Concurrency::CheckedContinuation<T>>& slot,
                                     const char* name, Cancel cancel) {
    std::weak_ptr<Owner> weak = std::static_pointer_cast<Owner>(owner.shared_from_this());
    auto keep = [&slot](Concurrency::CheckedContinuation<T> continuation) { slot = std::move(continuation); };
    auto wait = [keep, name]() -> Concurrency::Task<T> {
        co_return co_await Concurrency::withCheckedContinuation<T>(keep, name);
    };
    auto onCancel = [weak, cancel] {
        Foundation::DispatchQueue::main().async([weak, cancel] {
            if (auto held = weak.lock()) {
                cancel(*held);
            }
        });
    };
    co_return co_await Concurrency::withTaskCancellationHandler(std::move(wait), std::move(onCancel));
}
