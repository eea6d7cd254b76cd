#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Workspace {

struct YAMLNode;
// Nodes are shared: an alias refers to its anchored node instead of copying it.
using YAMLNodePointer = std::shared_ptr<const YAMLNode>;

// One node of a parsed YAML document, with its scalar already typed.
struct YAMLNode {
    enum class Kind {
        null,
        boolean,
        integer,
        // A plain integer beyond the signed 64-bit range: typed as an integer, but it has no value here.
        outOfRangeInteger,
        floatingPoint,
        timestamp,
        string,
        binary,
        sequence,
        mapping,
        set,
    };

    Kind kind = Kind::null;
    bool booleanValue = false;
    std::int64_t integerValue = 0;
    double floatingPointValue = 0;
    // The text of a string; the source text of the other scalars.
    std::string text;
    std::vector<YAMLNodePointer> items;
    std::vector<std::pair<YAMLNodePointer, YAMLNodePointer>> entries;

    static YAMLNodePointer makeString(std::string text);
    static YAMLNodePointer makeSequence(std::vector<YAMLNodePointer> items);
    static YAMLNodePointer makeMapping(std::vector<std::pair<YAMLNodePointer, YAMLNodePointer>> entries);
};

// The plain JSON value of a node: mappings keep their entries with string keys, sequences their elements,
// both without the values that have no JSON form; timestamps, binary values, sets and integers without a
// 64-bit value have none.
std::optional<nlohmann::json> jsonCompatibleValue(const YAMLNode& node);

} // namespace Workspace
