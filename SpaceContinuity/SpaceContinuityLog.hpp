#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Concurrency/TaskLocal.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace SpaceContinuity {

// The frame every continuity operation runs in: a fresh operation identifier that every log line written
// while it runs carries (child tasks see it too), one line when it starts and one when it completes, is
// cancelled or fails, with the elapsed time. It returns what the operation returns and rethrows what it
// throws.
class SpaceContinuityLog {
public:
    // The identifier of the frame the current task runs in; none outside any frame.
    static inline const Concurrency::TaskLocal<std::optional<Foundation::UUID>> operationID{std::nullopt};

    // The current identifier as log lines write it after "operationID:": its text, or nothing, which prints
    // "nil".
    static std::optional<std::string> currentOperationID();

    // Runs `operation` (returning a `Task`) on the main actor inside a frame.
    template <class F>
    static Concurrency::Task<Concurrency::TaskResultOf<F>> withOperation(std::string name,
                                                                         std::string context, F operation);

    // The operation names and contexts of the controller's entries.
    static constexpr const char* captureDesktopOperation = "captureDesktop";
    static constexpr const char* captureDesktopsOperation = "captureDesktops";
    static constexpr const char* restoreDesktopsOperation = "restoreDesktops";
    static constexpr const char* rehomeDesktopsOperation = "rehomeDesktops";
    static constexpr const char* returnDesktopsOperation = "returnDesktops";
    static std::string captureDesktopContext(const std::string& spaceUUID);
    static std::string captureDesktopsContext(const std::string& displayIdentifier);
    // Also the context of a rehome.
    static std::string restoreDesktopsContext(const std::string& targetDisplayIdentifier,
                                              std::size_t desktopCount);
    static std::string returnDesktopsContext(const std::string& originDisplayIdentifier);

private:
    static void logStarted(const std::string& name, const std::string& context);
    static void logCompleted(const std::string& name, const std::string& context,
                             Concurrency::Duration elapsed);
    // Cancelled when the error is cancellation or the task has been cancelled, failed otherwise.
    static void logEnded(const std::string& name, const std::string& context, Concurrency::Duration elapsed,
                         std::exception_ptr error);
};

template <class F>
Concurrency::Task<Concurrency::TaskResultOf<F>>
SpaceContinuityLog::withOperation(std::string name, std::string context, F operation) {
    using R = Concurrency::TaskResultOf<F>;
    co_await Concurrency::MainActor::hop();
    co_return co_await operationID.withValue(
        Foundation::UUID(), [&name, &context, &operation]() -> Concurrency::Task<R> {
            auto start = Concurrency::ContinuousClock::now();
            logStarted(name, context);
            std::exception_ptr failure;
            std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> result;
            try {
                if constexpr (std::is_void_v<R>) {
                    co_await std::invoke(operation);
                    result.emplace();
                } else {
                    result.emplace(co_await std::invoke(operation));
                }
            } catch (...) {
                failure = std::current_exception();
            }
            co_await Concurrency::MainActor::hop();
            auto elapsed = Concurrency::ContinuousClock::now() - start;
            if (failure) {
                logEnded(name, context, elapsed, failure);
                std::rethrow_exception(failure);
            }
            logCompleted(name, context, elapsed);
            if constexpr (!std::is_void_v<R>) {
                co_return std::move(*result);
            }
        });
}

} // namespace SpaceContinuity
