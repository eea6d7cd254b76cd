#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace SwiftUI {

// A two-way connection to a value that someone else owns: reading asks the owner, writing tells it. Copies
// reach the same value. A view that keeps a binding keeps no copy of the value.
template <class Value> class Binding {
public:
    using Getter = std::function<Value()>;
    using Setter = std::function<void(Value)>;

    Binding(Getter get, Setter set) : get_(std::move(get)), set_(std::move(set)) {}

    // A binding that always reads `value` and ignores writes.
    static Binding constant(Value value) {
        return Binding([value] { return value; }, [](Value) {});
    }
    // A binding over a value held in shared storage (a view's own state, a test's colour).
    static Binding stored(std::shared_ptr<Value> storage) {
        return Binding([storage] { return *storage; },
                       [storage](Value value) { *storage = std::move(value); });
    }

    Value get() const { return get_(); }
    void set(Value value) const { set_(std::move(value)); }

private:
    Getter get_;
    Setter set_;
};

} // namespace SwiftUI
