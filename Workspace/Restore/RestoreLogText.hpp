#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Restore/RestoreRawText.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

// How the restore stages write their values into log items: identifiers in upper case, enumeration cases by name,
// lists in brackets, an absent value as "nil".
namespace Workspace::RestoreLogText {

inline std::string text(const Foundation::UUID& id) { return id.uuidString(); }
inline std::string text(const std::optional<Foundation::UUID>& id) { return id ? id->uuidString() : "nil"; }
template <RestoreRawTextEnum Enum> std::string text(Enum value) { return std::string(rawValue(value)); }
template <RestoreRawTextEnum Enum> std::string text(const std::optional<Enum>& value) {
    return value ? text(*value) : "nil";
}
inline std::string text(const std::optional<std::string>& value) { return value ? *value : "nil"; }
// ["A", "B"]
std::string text(const std::vector<std::string>& values);
template <class Number> std::string text(const std::vector<Number>& values) {
    std::string result = "[";
    for (std::size_t index = 0; index < values.size(); ++index) {
        result += (index == 0 ? "" : ", ") + std::to_string(values[index]);
    }
    return result + "]";
}
// "(0.0, 0.0, 1440.0, 900.0)": x, y, width and height, each in its shortest form with a fractional digit.
std::string text(const CGRect& frame);
// A restore error's own text, another error's message.
std::string errorText(const std::exception_ptr& error);
// Cancellation of the task, or a restore's own `cancelled`.
bool isCancellation(const std::exception_ptr& error);

} // namespace Workspace::RestoreLogText
