#pragma once

#include "coding-support/Containers/KeyedDecodingContainer.hpp"

#include <optional>
#include <string>

namespace Workspace {

// The companion window manager's description of a desktop's layout, kept as opaque JSON text. Read under
// "layoutSnapshot", else under "flowLayout" (each also in snake case); a null falls through to the next key.
// A string is the text itself; any other JSON value (older files stored an object or array) becomes its compact
// text with sorted keys and its numbers as written in the file being read. Nothing when no key holds a value.
std::optional<std::string> normalizedLayoutSnapshotText(const CodingSupport::KeyedDecodingContainer& container);

} // namespace Workspace
