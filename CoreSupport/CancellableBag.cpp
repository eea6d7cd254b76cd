/*
 * Hangs one bag on each owner as an associated object, keyed by the address of bagKey rather than
 * its value.
 */
#include "CoreSupport/CancellableBag.hpp"

namespace CoreSupport {
namespace {
const char bagKey = 0;
}

std::shared_ptr<CancellableBag> CancellableBag::of(NSObject& owner) {
    return owner.associatedObject<CancellableBag>(&bagKey, [] { return std::make_shared<CancellableBag>(); });
}

void store(Combine::AnyCancellable cancellable, NSObject& owner) {
    CancellableBag::of(owner)->insert(std::move(cancellable));
}

} // namespace CoreSupport
