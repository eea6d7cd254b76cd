#pragma once

#include "Workspace/Templates/YAML/YAMLNode.hpp"

#include <string>

namespace Workspace::YAMLEmitter {

// Writes one document with the template files' settings: UTF-8 with non-ASCII characters as they are, line
// feeds, indentation 2, line width 80, no document markers. Mappings are written in block style and sequences
// in flow style. A string with a line feed becomes a literal block (or double-quoted where a block cannot
// hold it); a string that would read back as another type is single-quoted; every other string is left to the
// emitter's own choice. Only strings, sequences and mappings can be written; anything else is a `YAMLError`.
std::string emit(const YAMLNode& root);

} // namespace Workspace::YAMLEmitter
