/*
 * Finds a function's address by its candidate names and keeps it as the policy says; an entry
 * without its own resolver uses SkyLightUtils.
 */
#include "WindowTools/SkyLight/SkyLightFunctionEntry.hpp"

#include "WindowTools/SkyLight/SkyLightUtils.hpp"

namespace WindowTools {

void* SkyLightFunctionEntry::resolve() {
    return resolver_ ? resolver_(names_) : SkyLightUtils::resolveSymbol(names_);
}

void* SkyLightFunctionEntry::address() {
    switch (policy_) {
    case Policy::eachCall:
        return resolve();
    case Policy::lazy:
        if (void* known = address_.load()) {
            return known;
        }
        {
            // Racing first uses store the same answer.
            void* found = resolve();
            address_.store(found);
            return found;
        }
    case Policy::once: {
        std::lock_guard lock(onceMutex_);
        // The flag is set whatever the lookup gives, so a null answer is final until reset. Racing
        // callers wait on the lock for the first result.
        if (!looked_) {
            looked_ = true;
            address_.store(resolve());
        }
        return address_.load();
    }
    }
    return nullptr;
}

void SkyLightFunctionEntry::reset() {
    std::lock_guard lock(onceMutex_);
    looked_ = false;
    address_.store(nullptr);
}

} // namespace WindowTools
