/*
 * Reports continuation misuse to stderr and counts the reports in a process-wide atomic that can
 * be read back.
 */
#include "Platform/Concurrency/CheckedContinuation.hpp"

#include <cstdio>

namespace Concurrency {
namespace {
std::atomic<std::size_t> misuseCount{0};
}

void reportContinuationMisuse(std::string_view label, std::string_view problem) {
    misuseCount.fetch_add(1, std::memory_order_relaxed);
    // The precision arguments bound the output, since a string_view need not end in a null
    // character.
    std::fprintf(stderr, "Continuation misuse: %.*s %.*s\n", static_cast<int>(label.size()), label.data(),
                 static_cast<int>(problem.size()), problem.data());
}

std::size_t continuationMisuseCount() { return misuseCount.load(std::memory_order_relaxed); }

} // namespace Concurrency
