/*
 * Polls for the glyph bundle by its identifier and hands back the first hit, suspending between
 * misses. There are two ways to give up, running out of attempts or being cancelled during a wait,
 * and each becomes its own case of the error type.
 */
#include "SFSymbols/CoreGlyphs/CoreGlyphsBundleLoader.hpp"

#include "Platform/Concurrency/Sleep.hpp"

#include <algorithm>

namespace SFSymbols {
namespace {

const char* loadErrorText(CoreGlyphsBundleLoader::LoadError::Case errorCase) {
    switch (errorCase) {
    case CoreGlyphsBundleLoader::LoadError::Case::failedDelayingAttempt:
        return "Failed delaying attempt";
    case CoreGlyphsBundleLoader::LoadError::Case::maxAttemptsExceeded:
        return "Failed loading bundle after maximum attempts";
    }
    return "";
}

} // namespace

CoreGlyphsBundleLoader::LoadError::LoadError(Case errorCase)
    : Foundation::Error(loadErrorText(errorCase)), case_(errorCase) {}

Concurrency::Task<Foundation::Bundle> CoreGlyphsBundleLoader::load(int maxAttempts) {
    // Fewer than one attempt is no lookup at all; the one caller asks for ten.
    maxAttempts = std::max(maxAttempts, 1);
    int failures = 0;
    for (;;) {
        if (auto bundle = Foundation::Bundle::withIdentifier(bundleIdentifier)) {
            co_return *bundle;
        }
        // The miss is counted before the wait, so the last one throws at once: ten attempts mean
        // nine waits, about 4.5 s in all.
        if (++failures == maxAttempts) {
            throw LoadError::maxAttemptsExceeded();
        }
        bool cancelled = false;
        try {
            co_await Concurrency::sleep(Concurrency::milliseconds(500));
        } catch (const Concurrency::CancellationError&) {
            // Only a cancellation is turned into a load error; any other exception from the sleep
            // leaves the coroutine as it is.
            cancelled = true;
        }
        if (cancelled) {
            throw LoadError::failedDelayingAttempt();
        }
    }
}

} // namespace SFSymbols
