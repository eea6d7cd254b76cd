#pragma once

#include "Platform/Concurrency/Task.hpp"

namespace Concurrency {

namespace detail {
// Bindings made outside any task, for code on this thread.
std::shared_ptr<const TaskLocalBinding>& threadLocalBindings();
} // namespace detail

// A value bound for the extent of an operation and seen by every task it creates (group children and spawned
// tasks copy the bindings when they are created).
template <class T> class TaskLocal {
public:
    explicit TaskLocal(T defaultValue) : defaultValue_(std::move(defaultValue)) {}
    TaskLocal(const TaskLocal&) = delete;
    TaskLocal& operator=(const TaskLocal&) = delete;

    // The innermost binding visible to the current task (or thread), else the default value.
    T get() const {
        auto* context = TaskContext::current();
        const TaskLocalBinding* node = context ? context->locals.get() : detail::threadLocalBindings().get();
        for (; node != nullptr; node = node->next.get()) {
            if (node->key == this) {
                return *static_cast<const T*>(node->value.get());
            }
        }
        return defaultValue_;
    }

    // Binds `value` while the asynchronous `operation` runs.
    template <class F> Task<TaskResultOf<F>> withValue(T value, F operation) const {
        using R = TaskResultOf<F>;
        auto context = co_await currentTaskContext();
        auto saved = context->locals;
        context->locals = bind(std::move(value), saved);
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> result;
        try {
            if constexpr (std::is_void_v<R>) {
                co_await std::invoke(operation);
                result.emplace();
            } else {
                result.emplace(co_await std::invoke(operation));
            }
        } catch (...) {
            error = std::current_exception();
        }
        context->locals = saved;
        if (error) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<R>) {
            co_return std::move(*result);
        }
    }

    // Binds `value` while the synchronous `operation` runs on this thread.
    template <class F> decltype(auto) withValueSync(T value, F&& operation) const {
        auto* context = TaskContext::current();
        auto& slot = context ? context->locals : detail::threadLocalBindings();
        struct Restore {
            std::shared_ptr<const TaskLocalBinding>& slot;
            std::shared_ptr<const TaskLocalBinding> saved;
            ~Restore() { slot = std::move(saved); }
        } restore{slot, slot};
        slot = bind(std::move(value), restore.saved);
        return std::forward<F>(operation)();
    }

private:
    std::shared_ptr<const TaskLocalBinding> bind(T value, std::shared_ptr<const TaskLocalBinding> next) const {
        auto binding = std::make_shared<TaskLocalBinding>();
        binding->key = this;
        binding->value = std::make_shared<const T>(std::move(value));
        binding->next = std::move(next);
        return binding;
    }

    T defaultValue_;
};

} // namespace Concurrency
