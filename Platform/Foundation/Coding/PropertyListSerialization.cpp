/*
 * Converts between property list bytes and `PropertyListValue` trees by way of libplist. Reading
 * parses the bytes into libplist nodes and rebuilds those with `toValue`; writing goes the other
 * way, through `toNode` and then the binary or XML writer. The top node is held by a
 * `PlistPointer`, which frees the whole tree under it, so child nodes are never freed one by one.
 * Buffers that libplist allocates are wrapped as soon as they are received, so they are released
 * even when a later step throws.
 */
#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

namespace Foundation {
namespace {

// Deeper nesting than any real property list; it keeps a crafted file from exhausting the stack.
constexpr int maximumPropertyListDepth = 512;
// The bytes a binary property list starts with; `parse` tells the two forms apart by them.
constexpr std::string_view binaryMagic = "bplist00";

// `plist_t` is a `void*`, which is why the owning pointer is a `unique_ptr<void>`. Freeing a node
// frees its children as well.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistFree>;

// libplist hands out copies made with malloc.
struct MallocFree {
    void operator()(char* pointer) const { std::free(pointer); }
};
using MallocText = std::unique_ptr<char, MallocFree>;
// A dictionary iterator is a plain malloc block that the caller has to release.
struct IteratorFree {
    void operator()(void* iterator) const { std::free(iterator); }
};

// Being `[[noreturn]]`, it lets `toValue` end in its default case without returning a value.
[[noreturn]] void notAPropertyList(const std::string& detail) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "The given data was not a valid property list. " + detail);
}

// Recurses once per level. The top value has depth 0, so values down to depth 512 are read and one
// at 513 throws. `node` is only borrowed and stays with its tree.
PropertyListValue toValue(plist_t node, int depth) {
    if (depth > maximumPropertyListDepth) {
        notAPropertyList("It is nested too deeply.");
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        // Both forms keep integers as 64-bit patterns; negative numbers come back as their two's complement.
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // -1, for example, arrives as 2^64 - 1 and the cast turns it back into -1.
        return static_cast<std::int64_t>(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char* raw = nullptr;
        plist_get_string_val(node, &raw);
        MallocText text(raw);
        // A null text becomes an empty string, since a `std::string` must not be built from a null
        // pointer.
        return std::string(text ? text.get() : "");
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        MallocText bytes(raw);
        // The length is passed along because data may hold zero bytes, which would otherwise end
        // it early.
        return Data(std::string_view(bytes ? bytes.get() : "", bytes ? length : 0));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Both parts count from the reference date: 10 seconds and 500000 microseconds give 10.5.
        return Date::fromTimeIntervalSinceReferenceDate(seconds + microseconds / 1e6);
    }
    case PLIST_ARRAY: {
        PropertyListValue::Array elements;
        std::uint32_t count = plist_array_get_size(node);
        elements.reserve(count);
        for (std::uint32_t index = 0; index < count; ++index) {
            elements.push_back(toValue(plist_array_get_item(node, index), depth + 1));
        }
        return elements;
    }
    case PLIST_DICT: {
        PropertyListValue::Dictionary entries;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // Owns the iterator from here on, so it is released even if a nested `toValue` throws.
        std::unique_ptr<void, IteratorFree> ownIterator(iterator);
        for (;;) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &item);
            MallocText key(rawKey);
            // A null item is how libplist signals that the entries have run out. The key is
            // wrapped before this check, so it is freed on every pass.
            if (item == nullptr) {
                break;
            }
            // A repeated key keeps its first value, as a dictionary built from the file in order would.
            entries.emplace(std::string(key ? key.get() : ""), toValue(item, depth + 1));
        }
        return entries;
    }
    default:
        notAPropertyList("It holds a value of a kind that is not supported.");
    }
}

// The caller owns the node returned. For nested values that is the array or dictionary they are
// added to; for the top value it is the `PlistPointer` in `serialize`.
plist_t toNode(const PropertyListValue& value) {
    struct Builder {
        plist_t operator()(const std::string& text) const { return plist_new_string(text.c_str()); }
        plist_t operator()(std::int64_t number) const { return plist_new_uint(static_cast<std::uint64_t>(number)); }
        plist_t operator()(double number) const { return plist_new_real(number); }
        plist_t operator()(bool flag) const { return plist_new_bool(flag ? 1 : 0); }
        plist_t operator()(const Data& bytes) const {
            return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        plist_t operator()(const Date& date) const {
            // `floor` keeps the fraction from being negative before the reference date: -1.25
            // splits into -2 seconds and 750000 microseconds, which `toValue` adds up to -1.25
            // again.
            double seconds = std::floor(date.timeIntervalSinceReferenceDate);
            double fraction = date.timeIntervalSinceReferenceDate - seconds;
            return plist_new_date(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(std::lround(fraction * 1e6)));
        }
        plist_t operator()(const PropertyListValue::Array& elements) const {
            plist_t array = plist_new_array();
            for (const auto& element : elements) {
                plist_array_append_item(array, toNode(element));
            }
            return array;
        }
        plist_t operator()(const PropertyListValue::Dictionary& entries) const {
            plist_t dictionary = plist_new_dict();
            for (const auto& [key, element] : entries) {
                plist_dict_set_item(dictionary, key.c_str(), toNode(element));
            }
            return dictionary;
        }
    };
    return std::visit(Builder{}, value.storage());
}

} // namespace

PropertyListValue PropertyListDecoder::parse(const Data& data, PropertyListFormat* format) {
    if (data.empty()) {
        notAPropertyList("It is empty.");
    }
    // libplist takes a 32-bit length, so a larger size would be cut short by the cast below.
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
        notAPropertyList("It is too large.");
    }
    plist_t raw = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &raw);
    PlistPointer root(raw);
    // `raw` stays null when libplist cannot read the bytes, so this test stands in for checking a
    // result code.
    if (!root) {
        notAPropertyList("It could not be parsed.");
    }
    // Set only once the bytes have parsed; until then the caller's variable keeps its value. Data
    // that parsed without the binary opening is reported as XML.
    if (format != nullptr) {
        *format = data.view().substr(0, binaryMagic.size()) == binaryMagic ? PropertyListFormat::binary
                                                                           : PropertyListFormat::xml;
    }
    return toValue(root.get(), 0);
}

Data PropertyListEncoder::serialize(const PropertyListValue& value, PropertyListFormat format) {
    PlistPointer root(toNode(value));
    char* raw = nullptr;
    std::uint32_t length = 0;
    if (format == PropertyListFormat::binary) {
        plist_to_bin(root.get(), &raw, &length);
    } else {
        plist_to_xml(root.get(), &raw, &length);
    }
    MallocText bytes(raw);
    // If libplist produced no buffer, the result is empty data.
    return Data(std::string_view(bytes ? bytes.get() : "", bytes ? length : 0));
}

} // namespace Foundation
