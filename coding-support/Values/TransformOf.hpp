/*
 * Defines a two-way conversion interface and an implementation that forwards each direction to a
 * stored closure. Both directions take and return optionals, so an absent input still reaches the
 * conversion, and an empty result means that it produced no value.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace CodingSupport {

// Converts between a property-side type and a JSON-side type.
template <class ObjectType, class JSONType> class TransformType {
public:
    using Object = ObjectType;
    using JSON = JSONType;

    virtual ~TransformType() = default;
    virtual std::optional<Object> transformFromJSON(const std::optional<JSON>& value) const = 0;
    virtual std::optional<JSON> transformToJSON(const std::optional<Object>& value) const = 0;

    // The conversion from JSON, or `fallback` when it gives nothing.
    Object transformFromJSON(const std::optional<JSON>& value, Object fallback) const {
        // With one argument this selects the virtual overload, so the derived class's conversion
        // runs.
        auto converted = transformFromJSON(value);
        return converted ? std::move(*converted) : std::move(fallback);
    }
};

// A transform made of two closures.
template <class ObjectType, class JSONType>
class TransformOf final : public TransformType<ObjectType, JSONType> {
public:
    using FromJSON = std::function<std::optional<ObjectType>(const std::optional<JSONType>&)>;
    using ToJSON = std::function<std::optional<JSONType>(const std::optional<ObjectType>&)>;

    static std::shared_ptr<TransformOf> make(FromJSON fromJSON, ToJSON toJSON) {
        return std::make_shared<TransformOf>(std::move(fromJSON), std::move(toJSON));
    }
    TransformOf(FromJSON fromJSON, ToJSON toJSON)
        : fromJSON_(std::move(fromJSON)), toJSON_(std::move(toJSON)) {}

    using TransformType<ObjectType, JSONType>::transformFromJSON;
    // Without the using-declaration above, this override would hide the base's overload with a
    // fallback from callers holding a `TransformOf`.
    std::optional<ObjectType> transformFromJSON(const std::optional<JSONType>& value) const override {
        return fromJSON_(value);
    }
    std::optional<JSONType> transformToJSON(const std::optional<ObjectType>& value) const override {
        return toJSON_(value);
    }

private:
    // Neither closure is checked: calling an empty std::function throws std::bad_function_call.
    FromJSON fromJSON_;
    ToJSON toJSON_;
};

} // namespace CodingSupport
