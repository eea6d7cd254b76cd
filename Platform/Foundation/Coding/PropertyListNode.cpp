/*
 * Walks a property list tree during decoding and reports failures with the place they happened.
 * Each step down makes a node that points back to its parent, and `codingPath` follows those
 * pointers when an error is thrown. Container access goes through `array` and `dictionary`, so a
 * value of another kind ends in `typeMismatch`. A parent node must therefore outlive the nodes
 * made from it.
 */
#include "Platform/Foundation/Coding/PropertyListNode.hpp"

#include <algorithm>

namespace Foundation {

// The names match those the codings pass to `typeMismatch` as `expected`, so both halves of its
// message read alike.
std::string propertyListKindName(const PropertyListValue& value) {
    struct Names {
        std::string operator()(const std::string&) const { return "a string"; }
        std::string operator()(std::int64_t) const { return "an integer"; }
        std::string operator()(double) const { return "a real number"; }
        std::string operator()(bool) const { return "a Boolean"; }
        std::string operator()(const Data&) const { return "data"; }
        std::string operator()(const Date&) const { return "a date"; }
        std::string operator()(const PropertyListValue::Array&) const { return "an array"; }
        std::string operator()(const PropertyListValue::Dictionary&) const { return "a dictionary"; }
    };
    return std::visit(Names{}, value.storage());
}

// Collects from this node upwards and then reverses. The top node has no parent and adds nothing,
// so the third element under "items" gives "items", "Index 2".
std::vector<std::string> PropertyListNode::codingPath() const {
    std::vector<std::string> path;
    for (const auto* node = this; node != nullptr && node->parent_ != nullptr; node = node->parent_) {
        path.push_back(node->component_);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// On a node that is no dictionary this throws instead of returning false, and so does
// `decodeIfPresent`.
bool PropertyListNode::contains(std::string_view key) const {
    const auto& entries = dictionary();
    return entries.find(std::string(key)) != entries.end();
}

PropertyListNode PropertyListNode::operator[](std::string_view key) const {
    const auto& entries = dictionary();
    auto found = entries.find(std::string(key));
    if (found == entries.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".",
                            codingPath());
    }
    // Uses the key and value held in the tree, because the new node keeps a reference to the
    // value.
    return entry(found->first, found->second);
}

const PropertyListValue::Array& PropertyListNode::array() const {
    const auto* elements = value_.getIf<PropertyListValue::Array>();
    if (elements == nullptr) {
        typeMismatch("an array");
    }
    return *elements;
}

const PropertyListValue::Dictionary& PropertyListNode::dictionary() const {
    const auto* entries = value_.getIf<PropertyListValue::Dictionary>();
    if (entries == nullptr) {
        typeMismatch("a dictionary");
    }
    return *entries;
}

// `index` must be below the array's size, which the list coding ensures by looping up to it.
PropertyListNode PropertyListNode::element(std::size_t index) const {
    return PropertyListNode(array().at(index), this, "Index " + std::to_string(index));
}

PropertyListNode PropertyListNode::entry(const std::string& key, const PropertyListValue& value) const {
    return PropertyListNode(value, this, key);
}

void PropertyListNode::dataCorrupted(std::string debugDescription) const {
    throw DecodingError(DecodingError::Kind::dataCorrupted, std::move(debugDescription), codingPath());
}

void PropertyListNode::typeMismatch(std::string_view expected) const {
    throw DecodingError(DecodingError::Kind::typeMismatch,
                        "Expected " + std::string(expected) + " but found " + propertyListKindName(value_) + " instead.",
                        codingPath());
}

} // namespace Foundation
