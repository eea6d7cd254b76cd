/*
 * Keeps a per-thread pointer to the settings in force, which nested scopes replace and restore.
 */
#include "Platform/Foundation/Coding/JSONCodingContext.hpp"

namespace Foundation {
namespace {
const JSONCodingContext defaultContext{};
thread_local const JSONCodingContext* activeContext = nullptr;
} // namespace

const JSONCodingContext& JSONCodingContext::current() {
    return activeContext != nullptr ? *activeContext : defaultContext;
}

JSONCodingScope::JSONCodingScope(JSONCodingContext context) : context_(context), previous_(activeContext) {
    activeContext = &context_;
}

JSONCodingScope::~JSONCodingScope() {
    // Scopes must end in reverse order, on their own thread, or the pointer is left at an ended
    // scope.
    activeContext = previous_;
}

} // namespace Foundation
