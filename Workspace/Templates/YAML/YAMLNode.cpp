/*
 * Builds string, sequence and mapping nodes directly and turns a node tree into plain JSON. The
 * conversion recurses through items and entries, and a part without a JSON form is dropped by its
 * parent, so the whole result is empty only when the root itself is of such a kind.
 */
#include "Workspace/Templates/YAML/YAMLNode.hpp"

namespace Workspace {

// The node is filled while still mutable and returned as a pointer to const, so those who share it
// cannot change it through that pointer.
YAMLNodePointer YAMLNode::makeString(std::string text) {
    auto node = std::make_shared<YAMLNode>();
    node->kind = Kind::string;
    node->text = std::move(text);
    return node;
}

YAMLNodePointer YAMLNode::makeSequence(std::vector<YAMLNodePointer> items) {
    auto node = std::make_shared<YAMLNode>();
    node->kind = Kind::sequence;
    node->items = std::move(items);
    return node;
}

YAMLNodePointer YAMLNode::makeMapping(std::vector<std::pair<YAMLNodePointer, YAMLNodePointer>> entries) {
    auto node = std::make_shared<YAMLNode>();
    node->kind = Kind::mapping;
    node->entries = std::move(entries);
    return node;
}

std::optional<nlohmann::json> jsonCompatibleValue(const YAMLNode& node) {
    switch (node.kind) {
    case YAMLNode::Kind::null:
        return nlohmann::json(nullptr);
    case YAMLNode::Kind::boolean:
        return nlohmann::json(node.booleanValue);
    case YAMLNode::Kind::integer:
        return nlohmann::json(node.integerValue);
    case YAMLNode::Kind::floatingPoint:
        return nlohmann::json(node.floatingPointValue);
    case YAMLNode::Kind::string:
        return nlohmann::json(node.text);
    case YAMLNode::Kind::sequence: {
        auto array = nlohmann::json::array();
        for (const auto& item : node.items) {
            // This tests the optional, not the JSON inside it, so a YAML null stays as a JSON
            // null. A dropped element leaves no gap: later ones move up an index.
            if (auto value = jsonCompatibleValue(*item)) {
                array.push_back(std::move(*value));
            }
        }
        return array;
    }
    case YAMLNode::Kind::mapping: {
        auto object = nlohmann::json::object();
        for (const auto& [key, value] : node.entries) {
            if (key->kind != YAMLNode::Kind::string) {
                continue;
            }
            if (auto converted = jsonCompatibleValue(*value)) {
                // A repeated key overwrites the earlier value, unless the later value has no JSON
                // form.
                object[key->text] = std::move(*converted);
            }
        }
        return object;
    }
    case YAMLNode::Kind::outOfRangeInteger:
    case YAMLNode::Kind::timestamp:
    case YAMLNode::Kind::binary:
    case YAMLNode::Kind::set:
        break;
    }
    return std::nullopt;
}

} // namespace Workspace
