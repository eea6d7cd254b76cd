#pragma once

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

class NSWindow;

#include <cstdint>
#include <memory>
#include <optional>

// Waits for the answer of something the user answers (an alert, a panel, a menu): an answer given before anyone
// waited (`early`) at once, else the continuation is left in `slot` for the owner to resume (`NSDeliverAnswer`). A cancelled caller has `cancel` run on the main thread while the owner lives,
// which should answer; it should capture nothing. The callables are named before they are passed: temporaries with captures that own
// something must not stand in a co_await expression, the compiler destroys them twice.
template <class T, class Owner, class Cancel>
Concurrency::Task<T> NSAwaitedAnswer(Owner& owner, std::optional<Concurrency::CheckedContinuation<T>>& slot,
                                     std::optional<T>& early, const char* name, Cancel cancel) {
    if (early) {
        auto answer = std::move(*early);
        early.reset();
        co_return answer;
    }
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

// Gives an answer to the one waiting, or keeps it for `NSAwaitedAnswer` when no one waits yet (the first kept).
template <class T>
void NSDeliverAnswer(std::optional<Concurrency::CheckedContinuation<T>>& slot, std::optional<T>& early, T answer) {
    if (slot) {
        auto continuation = std::move(*slot);
        slot.reset();
        continuation.resume(std::move(answer));
    } else if (!early) {
        early = std::move(answer);
    }
}

// Shows the window of an alert or panel: as a sheet of `sheetParent`, or centred in front and key.
void NSShowModalPanel(const std::shared_ptr<NSWindow>& panel, const std::shared_ptr<NSWindow>& sheetParent);
// Takes it away again once answered.
void NSHideModalPanel(const std::shared_ptr<NSWindow>& panel, const std::shared_ptr<NSWindow>& sheetParent,
                      std::int64_t response);
