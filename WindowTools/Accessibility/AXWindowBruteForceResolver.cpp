/*
 * Finds accessibility elements for windows whose numbers are known but whose elements are not, by
 * building elements from guessed element numbers and asking each for its window. A search first
 * retries the numbers remembered for this launch of the process, then counts through the
 * candidates, and both passes draw on one deadline and one shrinking set of wanted windows. New
 * hits are recorded and stale ones forgotten under the lock, so the next search for the same
 * launch can end sooner.
 */
#include "WindowTools/Accessibility/AXWindowBruteForceResolver.hpp"

#include "Platform/Accessibility/AXPrivate.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

#include <cstring>

namespace WindowTools {

namespace {

constexpr std::uint32_t tokenMagic = 0x636f636f;
constexpr std::size_t elementIDOffset = 12;

// One token serves a whole search; only the element number changes.
class RemoteToken {
public:
    // Layout of the 20 bytes: pid at 0 to 3, zeros at 4 to 7, the marker at 8 to 11, and the
    // 8-byte element number at 12 to 19, which exactly fills the rest.
    explicit RemoteToken(std::int32_t pid) : bytes_(20, 0) {
        std::memcpy(bytes_.data(), &pid, sizeof pid);
        std::memcpy(bytes_.data() + 8, &tokenMagic, sizeof tokenMagic);
    }

    AXUIElementRef element(std::uint64_t elementID, float timeout) {
        // Overwrites the previous number in place, so one token must not be used by two threads at
        // once.
        std::memcpy(bytes_.data() + elementIDOffset, &elementID, sizeof elementID);
        auto element = _AXUIElementCreateWithRemoteToken(bytes_);
        if (element) {
            // Set before the element is handed out, so that the caller's first question to it is
            // already bounded.
            AXUIElementSetMessagingTimeout(element, timeout);
        }
        return element;
    }

private:
    Foundation::Data bytes_;
};

std::optional<CGWindowID> windowNumber(const AXUIElementRef& element) {
    CGWindowID window = 0;
    if (_AXUIElementGetWindow(element, &window) != kAXErrorSuccess) {
        return std::nullopt;
    }
    return window;
}

bool isWindow(const AXUIElementRef& element) { return AccessibilityElement::role(element) == "AXWindow"; }

} // namespace

std::unordered_map<CGWindowID, std::uint64_t>
AXWindowBruteForceResolver::cachedElementIDs(const std::optional<AXWindowBruteForceProcessIdentity>& identity) {
    if (!identity) {
        return {};
    }
    std::lock_guard lock(lock_);
    // Returns a copy, which the caller can walk without the lock while entries are being
    // forgotten.
    return elementIDsByProcess_.value(*identity).value_or(std::unordered_map<CGWindowID, std::uint64_t>{});
}

void AXWindowBruteForceResolver::recordElementID(std::uint64_t elementID, CGWindowID windowID,
                                                 const std::optional<AXWindowBruteForceProcessIdentity>& identity) {
    if (!identity) {
        return;
    }
    std::lock_guard lock(lock_);
    // The map is copied out, changed and stored back whole; a launch not seen before starts from
    // an empty map.
    auto remembered = elementIDsByProcess_.value(*identity).value_or(std::unordered_map<CGWindowID, std::uint64_t>{});
    remembered[windowID] = elementID;
    elementIDsByProcess_.setValue(std::move(remembered), *identity);
}

void AXWindowBruteForceResolver::forgetElementID(CGWindowID windowID,
                                                 const std::optional<AXWindowBruteForceProcessIdentity>& identity) {
    if (!identity) {
        return;
    }
    std::lock_guard lock(lock_);
    // Written back only if the window was really remembered, so forgetting an unknown window
    // changes nothing.
    if (auto remembered = elementIDsByProcess_.peekValue(*identity); remembered && remembered->erase(windowID)) {
        elementIDsByProcess_.setValue(std::move(*remembered), *identity);
    }
}

std::vector<AXUIElementRef> AXWindowBruteForceResolver::resolveMissingWindows(std::int32_t pid,
                                                                              const std::set<CGWindowID>& target,
                                                                              const std::set<CGWindowID>& known,
                                                                              AXWindowBruteForceResolver* resolver,
                                                                              float messagingTimeout) {
    std::set<CGWindowID> remaining;
    for (CGWindowID window : target) {
        if (!known.count(window)) {
            remaining.insert(window);
        }
    }
    std::vector<AXUIElementRef> found;
    // Leaves before any token is built or the process is looked up when every target is already
    // known.
    if (remaining.empty()) {
        return found;
    }
    RemoteToken token(pid);
    // Without an identity the search still runs, but the cache calls return at once and nothing is
    // learned.
    auto identity = processIdentity(pid);
    auto deadline = Concurrency::ContinuousClock::now() + Concurrency::seconds(searchBudgetSeconds);
    auto expired = [&] { return Concurrency::ContinuousClock::now() >= deadline; };

    // First pass: the numbers that answered before.
    auto cached = resolver ? resolver->cachedElementIDs(identity) : std::unordered_map<CGWindowID, std::uint64_t>{};
    for (const auto& [window, elementID] : cached) {
        if (expired()) {
            return found;
        }
        if (!remaining.count(window)) {
            continue;
        }
        auto element = token.element(elementID, messagingTimeout);
        // A remembered number may now belong to another element, so both the window number and the
        // role are checked again before it is accepted.
        if (element && windowNumber(element) == window && isWindow(element)) {
            remaining.erase(window);
            found.push_back(std::move(element));
            if (remaining.empty()) {
                return found;
            }
        } else if (resolver) {
            // The window stays in the remaining set, so the second pass can still find it under a
            // new number and record that one.
            resolver->forgetElementID(window, identity);
        }
    }

    // Second pass: every candidate number in turn.
    for (std::uint64_t elementID = 0; elementID < candidateLimit && !remaining.empty() && !expired(); ++elementID) {
        auto element = token.element(elementID, messagingTimeout);
        if (!element) {
            continue;
        }
        auto window = windowNumber(element);
        // The role is asked last, so the extra call is made only for elements that report a wanted
        // window.
        if (!window || !remaining.count(*window) || !isWindow(element)) {
            continue;
        }
        // Later elements that report the same window are now skipped, so each window is returned
        // at most once.
        remaining.erase(*window);
        if (resolver) {
            resolver->recordElementID(elementID, *window, identity);
        }
        found.push_back(std::move(element));
    }
    return found;
}

} // namespace WindowTools
