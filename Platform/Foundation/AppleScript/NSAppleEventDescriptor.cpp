/*
 * Builds the values a script returns and reads them back. Each factory starts from a null
 * descriptor, sets the type tag and fills only the storage that tag needs: text, number, or items
 * with labels. The readers go by that tag or by the item count, so a value asked for something it
 * doesn't hold gives nothing, null or zero rather than throwing.
 */
#include "Platform/Foundation/AppleScript/NSAppleEventDescriptor.hpp"

#include <cmath>
#include <cstdio>

// Uses `new` because the constructor is private, out of reach of `std::make_shared`.
NSAppleEventDescriptorRef NSAppleEventDescriptor::nullDescriptor() {
    return NSAppleEventDescriptorRef(new NSAppleEventDescriptor());
}

NSAppleEventDescriptorRef NSAppleEventDescriptor::missingValueDescriptor() {
    auto descriptor = nullDescriptor();
    descriptor->type_ = typeType;
    return descriptor;
}

NSAppleEventDescriptorRef NSAppleEventDescriptor::descriptorWithString(std::string text) {
    auto descriptor = nullDescriptor();
    descriptor->type_ = typeUnicodeText;
    descriptor->text_ = std::move(text);
    return descriptor;
}

NSAppleEventDescriptorRef NSAppleEventDescriptor::descriptorWithInt32(std::int32_t value) {
    auto descriptor = nullDescriptor();
    descriptor->type_ = typeSInt32;
    descriptor->number_ = value;
    return descriptor;
}

NSAppleEventDescriptorRef NSAppleEventDescriptor::descriptorWithDouble(double value) {
    auto descriptor = nullDescriptor();
    descriptor->type_ = typeIEEE64BitFloatingPoint;
    descriptor->number_ = value;
    return descriptor;
}

// The truth value lives in the tag alone, which is all `stringValue` reads to print it.
NSAppleEventDescriptorRef NSAppleEventDescriptor::descriptorWithBoolean(bool value) {
    auto descriptor = nullDescriptor();
    descriptor->type_ = value ? typeTrue : typeFalse;
    return descriptor;
}

NSAppleEventDescriptorRef NSAppleEventDescriptor::listDescriptor(std::vector<NSAppleEventDescriptorRef> items) {
    auto descriptor = nullDescriptor();
    descriptor->type_ = typeAEList;
    descriptor->items_ = std::move(items);
    return descriptor;
}

// Labels and items grow in step, so one index finds both halves of a field.
NSAppleEventDescriptorRef NSAppleEventDescriptor::recordDescriptor(
    std::vector<std::pair<std::string, NSAppleEventDescriptorRef>> fields) {
    auto descriptor = nullDescriptor();
    descriptor->type_ = typeAERecord;
    for (auto& [label, item] : fields) {
        descriptor->labels_.push_back(label);
        descriptor->items_.push_back(std::move(item));
    }
    return descriptor;
}

std::optional<std::string> NSAppleEventDescriptor::stringValue() const {
    switch (type_) {
    case typeUnicodeText:
        return text_;
    // The cast to an integer drops the decimals `std::to_string` would give a double: 5 prints as
    // "5", not "5.000000".
    case typeSInt32:
        return std::to_string(static_cast<std::int64_t>(number_));
    case typeIEEE64BitFloatingPoint: {
        char buffer[64];
        // Seventeen significant digits bring back the same double when read again, at the price of
        // output such as 0.10000000000000001 for 0.1.
        std::snprintf(buffer, sizeof(buffer), "%.17g", number_);
        return std::string(buffer);
    }
    case typeTrue:
        return "true";
    case typeFalse:
        return "false";
    default:
        return std::nullopt;
    }
}

std::int32_t NSAppleEventDescriptor::int32Value() const {
    if (type_ == typeUnicodeText) {
        return 0;
    }
    // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2; infinities and NaN give 0.
    return std::isfinite(number_) ? static_cast<std::int32_t>(number_) : 0;
}

double NSAppleEventDescriptor::doubleValue() const {
    return number_;
}

NSAppleEventDescriptorRef NSAppleEventDescriptor::atIndex(std::int64_t index) const {
    if (index < 1 || index > numberOfItems()) {
        return nullptr;
    }
    return items_[static_cast<std::size_t>(index - 1)];
}

std::optional<std::string> NSAppleEventDescriptor::labelAtIndex(std::int64_t index) const {
    // The type check matters because a plain list has items but no labels, and a valid item index
    // would read past the empty `labels_`.
    if (type_ != typeAERecord || index < 1 || index > numberOfItems()) {
        return std::nullopt;
    }
    return labels_[static_cast<std::size_t>(index - 1)];
}
