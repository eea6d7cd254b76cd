/*
 * Wraps a callable of a given signature behind one owning pointer, so the wrapper can be moved but
 * not copied. Construction moves or copies the callable into a heap-allocated holder, and the call
 * operator reaches it through a virtual call. Holders of ordinary alignment use kept memory,
 * because jobs are created and destroyed constantly.
 */
#pragma once

#include "Platform/Concurrency/KeptMemory.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Concurrency {

// A move-only callable: jobs and callbacks often own coroutine handles or other move-only state.
template <class Signature> class UniqueFunction;

template <class R, class... Args> class UniqueFunction<R(Args...)> {
    struct Callable {
        virtual ~Callable() = default;
        virtual R call(Args... args) = 0;
        // Jobs are made and run at every step of a task.
        static void* operator new(std::size_t size) { return detail::allocateKept(size); }
        // The virtual destructor makes a delete through the base pass the size of the actual
        // holder, matching the size given at allocation.
        static void operator delete(void* block, std::size_t size) noexcept {
            detail::releaseKept(block, size);
        }
        // Chosen when the callable is over-aligned; such blocks bypass kept memory, so the
        // matching delete must too.
        static void* operator new(std::size_t size, std::align_val_t alignment) {
            return ::operator new(size, alignment);
        }
        static void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept {
            ::operator delete(block, size, alignment);
        }
    };
    template <class F> struct Holder final : Callable {
        explicit Holder(F&& f) : fn(std::move(f)) {}
        explicit Holder(const F& f) : fn(f) {}
        R call(Args... args) override { return std::invoke(fn, std::forward<Args>(args)...); }
        F fn;
    };
    std::unique_ptr<Callable> callable_;

public:
    UniqueFunction() = default;
    UniqueFunction(std::nullptr_t) {}
    // Excluding UniqueFunction itself keeps moves from nesting wrappers. Invocability is tested on
    // an lvalue, as the stored callable is called.
    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<D, UniqueFunction> && std::is_invocable_r_v<R, D&, Args...>>>
    UniqueFunction(F&& f) : callable_(std::make_unique<Holder<D>>(std::forward<F>(f))) {}

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;
    UniqueFunction(const UniqueFunction&) = delete;
    UniqueFunction& operator=(const UniqueFunction&) = delete;

    // Must not be called while empty, which includes after being moved from.
    R operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }
    explicit operator bool() const noexcept { return callable_ != nullptr; }
};

using Job = UniqueFunction<void()>;

} // namespace Concurrency
