#pragma once

#include "Platform/Combine/Combine.hpp"

namespace WindowTools {

// A publisher that never emits and never finishes: the stand-in for an input nobody gave.
template <class T> Combine::AnyPublisher<T> neverPublisher() {
    return Combine::PassthroughSubject<T>().eraseToAnyPublisher();
}

} // namespace WindowTools
