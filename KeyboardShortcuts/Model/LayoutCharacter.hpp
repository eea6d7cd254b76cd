#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace KeyboardShortcuts {

// The one character the current ASCII-capable keyboard layout gives for a key with no modifier held (lower
// case for letters on the usual layouts), as UTF-8. Nothing for a special key, a code outside 0…65535, a
// layout missing or without key data, a failed translation, or a key that gives no character or more than
// one.
std::optional<std::string> layoutCharacter(std::int64_t keyCode);

} // namespace KeyboardShortcuts
