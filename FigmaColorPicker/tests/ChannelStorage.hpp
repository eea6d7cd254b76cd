/*
 * Keeps a value and a write count in shared storage and hands out a binding over them, so a test
 * can check both the result and how often it was stored.
 */
#pragma once

#include "Platform/SwiftUI/Binding.hpp"

#include <memory>

namespace FigmaColorPickerTestSupport {

// A value a test owns, reached through a binding that counts the writes.
template <class Value> struct CountedStorage {
    explicit CountedStorage(Value initial) : value(std::make_shared<Value>(std::move(initial))) {}

    SwiftUI::Binding<Value> binding() {
        // The closures hold the shared pointers, so a binding still works after the storage object
        // is reassigned.
        return SwiftUI::Binding<Value>([value = value] { return *value; },
                                       [value = value, writes = writes](Value newValue) {
                                           *value = std::move(newValue);
                                           ++*writes;
                                       });
    }

    std::shared_ptr<Value> value;
    std::shared_ptr<int> writes = std::make_shared<int>(0);
};

} // namespace FigmaColorPickerTestSupport
