#pragma once

#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"

#include <optional>
#include <type_traits>

namespace CoreSupport {

// Runs `closure` on the main thread: at once when already there, otherwise queued without waiting.
template <class F> void runOnMain(F closure) {
    if (Foundation::Thread::isMainThread()) {
        closure();
    } else {
        Foundation::DispatchQueue::main().async(std::move(closure));
    }
}

// Runs `closure` on the main thread and returns its value: at once when already there, otherwise waiting for it.
template <class F> std::invoke_result_t<F&> syncOnMain(F closure) {
    if (Foundation::Thread::isMainThread()) {
        return closure();
    }
    return Foundation::DispatchQueue::main().sync(std::move(closure));
}

// Nothing for an empty collection, the collection itself otherwise.
template <class Collection> std::optional<Collection> nilIfEmpty(Collection collection) {
    if (collection.empty()) {
        return std::nullopt;
    }
    return collection;
}

} // namespace CoreSupport
