#pragma once

#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace Utils {

namespace detail {
template <class Element, class Transform>
using MapResult = typename std::invoke_result_t<Transform&, const Element&>::value_type;
}

// Runs `transform` on every element at once, as children of a task group on the pool, and returns the results
// in input order. Cancelling the caller cancels the children; the call ends only after all of them.
template <class Element, class Transform>
Concurrency::Task<std::vector<detail::MapResult<Element, Transform>>> concurrentMap(std::vector<Element> elements,
                                                                                   Transform transform) {
    using R = detail::MapResult<Element, Transform>;
    using Pair = std::pair<std::size_t, R>;
    std::vector<std::optional<R>> slots(elements.size());
    auto body = [&](Concurrency::TaskGroup<Pair>& group) -> Concurrency::Task<void> {
        for (std::size_t offset = 0; offset < elements.size(); ++offset) {
            group.addTask(Concurrency::GlobalExecutor::shared(),
                          [&transform, &elements, offset]() -> Concurrency::Task<Pair> {
                              auto value = co_await transform(elements[offset]);
                              co_return Pair{offset, std::move(value)};
                          });
        }
        while (auto result = co_await group.next()) {
            slots[result->first].emplace(std::move(result->second));
        }
    };
    co_await Concurrency::withTaskGroup<Pair>(std::move(body));
    std::vector<R> results;
    results.reserve(slots.size());
    for (auto& slot : slots) {
        results.push_back(std::move(*slot));
    }
    co_return results;
}

// Starts one unstructured task per element on the pool, then awaits them in input order. The first failure met
// in that order is rethrown at once; the remaining tasks run on unobserved.
template <class Element, class Transform>
Concurrency::Task<std::vector<detail::MapResult<Element, Transform>>>
concurrentMapThrowing(std::vector<Element> elements, Transform transform) {
    using R = detail::MapResult<Element, Transform>;
    std::vector<Concurrency::TaskHandle<R>> tasks;
    tasks.reserve(elements.size());
    for (auto& element : elements) {
        tasks.push_back(Concurrency::spawn(Concurrency::GlobalExecutor::shared(),
                                           [transform, element]() mutable -> Concurrency::Task<R> {
                                               co_return co_await transform(element);
                                           }));
    }
    std::vector<R> results;
    results.reserve(tasks.size());
    for (auto& task : tasks) {
        auto value = co_await task.value();
        results.push_back(std::move(value));
    }
    co_return results;
}

} // namespace Utils
