#pragma once

#include "Workspace/Templates/YAML/YAMLNode.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace Workspace::YAMLParser {

struct Limits {
    // Nodes that aliases may add to a document once expanded. A few lines of aliases to aliases can otherwise
    // stand for billions of nodes.
    std::size_t aliasedNodes = 10'000;
    // Nesting of the expanded document.
    std::size_t depth = 512;
};

// Reads a stream that holds at most one document. Nothing for an empty stream or an empty document;
// `YAMLError` for a syntax error, a second document, an unknown alias, or a document past the limits. Plain
// scalars are typed by `YAMLScalarResolver`; quoted and block scalars are strings unless a standard tag says
// otherwise.
std::optional<YAMLNodePointer> parseSingleDocument(std::string_view text, Limits limits = {});

} // namespace Workspace::YAMLParser
