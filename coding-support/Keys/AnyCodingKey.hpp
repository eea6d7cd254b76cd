#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CodingSupport {

// The coding key of every container access: a name, and for list positions also a number.
struct AnyCodingKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;

    explicit AnyCodingKey(std::string_view name) : stringValue(name) {}
    explicit AnyCodingKey(std::int64_t index) : stringValue(std::to_string(index)), intValue(index) {}

    friend bool operator==(const AnyCodingKey&, const AnyCodingKey&) = default;
};

} // namespace CodingSupport
