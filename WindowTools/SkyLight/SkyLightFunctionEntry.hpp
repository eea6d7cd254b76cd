#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace WindowTools {

// One private function as one group of operations uses it: its candidate names in lookup order and the address
// once found. A `lazy` entry looks again on every use until it finds the function; a `once` entry looks exactly
// once for the life of the process; an `eachCall` entry keeps nothing.
class SkyLightFunctionEntry {
public:
    enum class Policy { lazy, once, eachCall };
    using Resolver = std::function<void*(const std::vector<std::string>&)>;

    SkyLightFunctionEntry(std::vector<std::string> names, Policy policy, Resolver resolver = nullptr)
        : names_(std::move(names)), policy_(policy), resolver_(std::move(resolver)) {}
    SkyLightFunctionEntry(const SkyLightFunctionEntry&) = delete;
    SkyLightFunctionEntry& operator=(const SkyLightFunctionEntry&) = delete;

    // The function's address under the entry's policy, or null.
    void* address();
    template <class F> F* function() { return reinterpret_cast<F*>(address()); }

    // Forgets what was found (a fresh process, for tests).
    void reset();

private:
    void* resolve();

    const std::vector<std::string> names_;
    const Policy policy_;
    const Resolver resolver_;
    std::atomic<void*> address_{nullptr};
    std::mutex onceMutex_;
    bool looked_ = false;
};

} // namespace WindowTools
