#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using DescType = std::uint32_t;

// Four-character codes of the descriptor kinds scripts return.
inline constexpr DescType typeAEList = 0x6C697374;          // 'list'
inline constexpr DescType typeUnicodeText = 0x75747874;     // 'utxt'
inline constexpr DescType typeSInt32 = 0x6C6F6E67;          // 'long'
inline constexpr DescType typeSInt16 = 0x73686F72;          // 'shor'
inline constexpr DescType typeSInt64 = 0x636F6D70;          // 'comp'
inline constexpr DescType typeUInt32 = 0x6D61676E;          // 'magn'
inline constexpr DescType typeIEEE64BitFloatingPoint = 0x646F7562; // 'doub'
inline constexpr DescType typeNull = 0x6E756C6C;            // 'null'
inline constexpr DescType typeType = 0x74797065;            // 'type' (missing value)
inline constexpr DescType typeAERecord = 0x7265636F;        // 'reco'
inline constexpr DescType typeTrue = 0x74727565;            // 'true'
inline constexpr DescType typeFalse = 0x66616C73;           // 'fals'

// A script's result: text, a number, a truth value, missing value, a list or a record (a list of labelled
// items). Values are immutable and shared.
class NSAppleEventDescriptor {
public:
    static std::shared_ptr<NSAppleEventDescriptor> nullDescriptor();
    static std::shared_ptr<NSAppleEventDescriptor> missingValueDescriptor();
    static std::shared_ptr<NSAppleEventDescriptor> descriptorWithString(std::string text);
    static std::shared_ptr<NSAppleEventDescriptor> descriptorWithInt32(std::int32_t value);
    static std::shared_ptr<NSAppleEventDescriptor> descriptorWithDouble(double value);
    static std::shared_ptr<NSAppleEventDescriptor> descriptorWithBoolean(bool value);
    static std::shared_ptr<NSAppleEventDescriptor> listDescriptor(
        std::vector<std::shared_ptr<NSAppleEventDescriptor>> items);
    static std::shared_ptr<NSAppleEventDescriptor> recordDescriptor(
        std::vector<std::pair<std::string, std::shared_ptr<NSAppleEventDescriptor>>> fields);

    DescType descriptorType() const { return type_; }
    // Text, and numbers and truth values as text; nothing for lists, records and missing value.
    std::optional<std::string> stringValue() const;
    std::int32_t int32Value() const;
    double doubleValue() const;
    // Items of a list or record; counted from 1.
    std::int64_t numberOfItems() const { return static_cast<std::int64_t>(items_.size()); }
    std::shared_ptr<NSAppleEventDescriptor> atIndex(std::int64_t index) const;
    std::optional<std::string> labelAtIndex(std::int64_t index) const;

private:
    NSAppleEventDescriptor() = default;
    DescType type_ = typeNull;
    std::string text_;
    double number_ = 0;
    std::vector<std::shared_ptr<NSAppleEventDescriptor>> items_;
    std::vector<std::string> labels_;
};

using NSAppleEventDescriptorRef = std::shared_ptr<NSAppleEventDescriptor>;
