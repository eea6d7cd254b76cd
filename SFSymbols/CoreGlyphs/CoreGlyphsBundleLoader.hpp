#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Errors/Error.hpp"

#include <cstddef>
#include <functional>

namespace SFSymbols {

// The lookup of the system's glyph bundle, which may not be available yet: it asks again every half second.
struct CoreGlyphsBundleLoader {
    static constexpr const char* bundleIdentifier = "com.apple.CoreGlyphs";

    class LoadError : public Foundation::Error {
    public:
        enum class Case { failedDelayingAttempt, maxAttemptsExceeded };

        static LoadError failedDelayingAttempt() { return LoadError(Case::failedDelayingAttempt); }
        static LoadError maxAttemptsExceeded() { return LoadError(Case::maxAttemptsExceeded); }

        Case errorCase() const noexcept { return case_; }
        // Same as the description.
        const std::string& debugDescription() const noexcept { return errorDescription(); }
        friend bool operator==(const LoadError& a, const LoadError& b) { return a.case_ == b.case_; }
        std::size_t hashValue() const noexcept { return static_cast<std::size_t>(case_); }

    private:
        explicit LoadError(Case errorCase);
        Case case_;
    };

    // The bundle, looked up at most `maxAttempts` times (at least 1) with a 0.5 s wait between lookups on the
    // runtime's clock. Fails with `maxAttemptsExceeded` after the last miss and with `failedDelayingAttempt` when the
    // task is cancelled while it waits.
    static Concurrency::Task<Foundation::Bundle> load(int maxAttempts);
};

} // namespace SFSymbols

template <> struct std::hash<SFSymbols::CoreGlyphsBundleLoader::LoadError> {
    std::size_t operator()(const SFSymbols::CoreGlyphsBundleLoader::LoadError& error) const noexcept {
        return error.hashValue();
    }
};
